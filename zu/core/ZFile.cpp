/*
 * Opens a named file with POSIX calls and answers questions about it. open() checks the mode,
 * turns it into open(2) flags, examines the new descriptor and only then hands it to the base
 * class, so a failure leaves the held descriptor as it was and sets the error string. Size and
 * permissions go through the descriptor while one is held, otherwise through the path.
 */
#include <zu/core/ZFile.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

ZString errnoText(int error)
{
    return ZString::fromUtf8(std::strerror(error));
}

} // namespace

namespace {

// Why `mode` cannot open a file at all; nullptr when it can.
const char *modeProblem(ZIODevice::OpenMode mode)
{
    const bool readable = (mode & ZIODevice::ReadOnly) != 0;
    // Append counts as writing even when WriteOnly is not given.
    const bool writable = (mode & (ZIODevice::WriteOnly | ZIODevice::Append)) != 0;
    if (!readable && !writable)
        return "no open mode";
    if ((mode & ZIODevice::NewOnly) && (mode & ZIODevice::ExistingOnly))
        return "NewOnly and ExistingOnly exclude each other";
    return nullptr;
}

int openFlags(ZIODevice::OpenMode mode)
{
    const bool readable = (mode & ZIODevice::ReadOnly) != 0;
    const bool writable = (mode & (ZIODevice::WriteOnly | ZIODevice::Append)) != 0;
    // With O_NONBLOCK, a write-only open of a FIFO that has no reader fails with ENXIO instead of
    // waiting.
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK; // a FIFO must not block the caller
    flags |= readable && writable ? O_RDWR : (writable ? O_WRONLY : O_RDONLY);
    if (writable) {
        if (!(mode & ZIODevice::ExistingOnly))
            flags |= O_CREAT;
        if (mode & ZIODevice::Truncate)
            flags |= O_TRUNC;
        if (mode & ZIODevice::Append)
            flags |= O_APPEND;
        // O_EXCL relies on O_CREAT, which is set by now: modeProblem() has refused NewOnly
        // together with ExistingOnly.
        if (mode & ZIODevice::NewOnly)
            flags |= O_EXCL;
    } else if (mode & ZIODevice::NewOnly) {
        flags |= O_CREAT | O_EXCL; // reading a file that must be new: create it empty
    }
    return flags;
}

// 0 when `fd` may be used as a file; otherwise the errno that says why not.
// Regular files read and write in full; only pipes and the like stay
// non-blocking.
int prepareOpened(int fd)
{
    struct stat info = {};
    if (fstat(fd, &info) != 0)
        return errno;
    if (S_ISDIR(info.st_mode))
        return EISDIR;
    if (S_ISREG(info.st_mode)) {
        const int statusFlags = fcntl(fd, F_GETFL);
        if (statusFlags >= 0)
            fcntl(fd, F_SETFL, statusFlags & ~O_NONBLOCK);
    }
    return 0;
}

} // namespace

bool ZFile::open(OpenMode mode)
{
    const char *problem = isOpen() ? "file already open" : modeProblem(mode);
    if (!problem && m_fileName.isEmpty())
        problem = "no file name";
    if (problem) {
        setErrorString(problem);
        return false;
    }
    int fd = -1;
    do {
        fd = ::open(m_fileName.c_str(), openFlags(mode), 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        setErrorString(errnoText(errno));
        return false;
    }
    if (const int error = prepareOpened(fd); error != 0) {
        ::close(fd);
        // Uses the saved code, because close() may have changed errno.
        setErrorString(errnoText(error));
        return false;
    }
    setHandle(fd);
    const bool writable = (mode & (WriteOnly | Append)) != 0;
    // Append alone is recorded as Append | WriteOnly, so the stored mode shows that writing was
    // asked for.
    setOpenMode(writable ? (mode | WriteOnly) : mode);
    return true;
}

int64_t ZFile::size() const
{
    struct stat info = {};
    // The descriptor keeps referring to the opened file even if its path is renamed or replaced
    // meanwhile.
    const int result = handle() >= 0 ? fstat(handle(), &info) : stat(m_fileName.c_str(), &info);
    return result == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

ZFile::Permissions ZFile::permissions() const
{
    struct stat info = {};
    const int result = handle() >= 0 ? fstat(handle(), &info) : stat(m_fileName.c_str(), &info);
    // 0 means either a failed lookup or a file with no permission bits set.
    return result == 0 ? fromMode(info.st_mode) : 0;
}

bool ZFile::setPermissions(Permissions permissions)
{
    const auto mode = static_cast<mode_t>(toMode(permissions));
    const int result = handle() >= 0 ? fchmod(handle(), mode) : chmod(m_fileName.c_str(), mode);
    if (result != 0) {
        setErrorString(errnoText(errno));
        return false;
    }
    return true;
}

bool ZFile::exists(const ZString &fileName)
{
    struct stat info = {};
    // stat() follows symbolic links, so a link whose target is gone counts as absent.
    return !fileName.isEmpty() && stat(fileName.c_str(), &info) == 0;
}

bool ZFile::remove(const ZString &fileName)
{
    return !fileName.isEmpty() && unlink(fileName.c_str()) == 0;
}
