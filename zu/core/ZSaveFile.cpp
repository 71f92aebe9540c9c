#include <zu/core/ZSaveFile.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

ZString errnoText(int error)
{
    return ZString::fromUtf8(std::strerror(error));
}

// The process's umask without changing it: /proc tells it; only where /proc is
// missing is it read by setting and restoring it.
mode_t currentUmask()
{
    // stdio, not a stream: no locale or iostream set-up for one line.
    if (FILE *status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            if (std::strncmp(line, "Umask:", 6) == 0) {
                std::fclose(status);
                return static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8) & 0777);
            }
        }
        std::fclose(status);
    }
    const mode_t mask = umask(022);
    umask(mask);
    return mask;
}

std::string directoryOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the rename itself durable; a failure here does not undo the commit.
void syncDirectory(const std::string &directory)
{
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        ::close(fd);
    }
}

} // namespace

ZSaveFile::~ZSaveFile()
{
    discardTemporary();
}

bool ZSaveFile::open(OpenMode mode)
{
    if (isOpen()) {
        setErrorString("save file already open");
        return false;
    }
    discardTemporary(); // left over from a close() without commit
    constexpr OpenMode allowed = WriteOnly | Truncate | Text | Unbuffered;
    if (!(mode & WriteOnly) || (mode & ~allowed) != 0) {
        setErrorString("a save file opens for writing only");
        return false;
    }
    if (m_fileName.isEmpty()) {
        setErrorString("no file name");
        return false;
    }

    std::string pattern = m_fileName.toStdString() + ".XXXXXX";
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        setErrorString(errnoText(errno));
        return false;
    }
    mode_t fileMode = 0;
    struct stat target = {};
    if (m_permissionsSet)
        fileMode = static_cast<mode_t>(toMode(m_permissions));
    else if (stat(m_fileName.c_str(), &target) == 0)
        fileMode = target.st_mode & 07777;
    else
        fileMode = 0666 & ~currentUmask();
    // fchmod is not subject to the umask, so an explicit choice holds as given.
    if (fchmod(fd, fileMode) != 0) {
        const int error = errno;
        ::close(fd);
        unlink(pattern.c_str());
        setErrorString(errnoText(error));
        return false;
    }
    m_temporaryName = ZString::fromUtf8(pattern);
    m_writeError = false;
    setHandle(fd);
    setOpenMode(mode);
    return true;
}

int64_t ZSaveFile::writeData(const char *data, int64_t size)
{
    if (m_writeError)
        return -1; // once a write failed the content is incomplete; keep refusing
    const int64_t written = ZFileDevice::writeData(data, size);
    if (written != size)
        m_writeError = true;
    return written;
}

bool ZSaveFile::commit()
{
    if (!isOpen() || m_temporaryName.isEmpty()) {
        setErrorString("save file not open");
        discardTemporary();
        return false;
    }
    if (m_writeError) {
        discardTemporary();
        return false;
    }
    const int fd = handle();
    // Permissions set after open() still apply to the file that is put in place.
    if (m_permissionsSet && fchmod(fd, static_cast<mode_t>(toMode(m_permissions))) != 0) {
        setErrorString(errnoText(errno));
        discardTemporary();
        return false;
    }
    if (fsync(fd) != 0) {
        setErrorString(errnoText(errno));
        discardTemporary();
        return false;
    }
    setHandle(-1);
    // Only the open mode: the descriptor is closed below, where its error is seen.
    ZIODevice::close(); // NOLINT(bugprone-parent-virtual-call): skips ZFileDevice's unchecked close
    if (::close(fd) != 0 && errno != EINTR) {
        setErrorString(errnoText(errno));
        discardTemporary();
        return false;
    }
    if (rename(m_temporaryName.c_str(), m_fileName.c_str()) != 0) {
        setErrorString(errnoText(errno));
        discardTemporary();
        return false;
    }
    m_temporaryName = ZString();
    syncDirectory(directoryOf(m_fileName.toStdString()));
    return true;
}

void ZSaveFile::cancelWriting()
{
    // Writing goes on into the temporary file, but commit() will refuse it.
    if (isOpen())
        m_writeError = true;
}

void ZSaveFile::setPermissions(Permissions permissions)
{
    m_permissions = permissions;
    m_permissionsSet = true;
}

void ZSaveFile::discardTemporary()
{
    ZFileDevice::close();
    if (!m_temporaryName.isEmpty()) {
        unlink(m_temporaryName.c_str());
        m_temporaryName = ZString();
    }
}
