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

bool ZFile::open(OpenMode mode)
{
    if (isOpen()) {
        setErrorString("file already open");
        return false;
    }
    const bool readable = (mode & ReadOnly) != 0;
    const bool writable = (mode & (WriteOnly | Append)) != 0;
    if (!readable && !writable) {
        setErrorString("no open mode");
        return false;
    }
    if ((mode & NewOnly) && (mode & ExistingOnly)) {
        setErrorString("NewOnly and ExistingOnly exclude each other");
        return false;
    }
    if (m_fileName.isEmpty()) {
        setErrorString("no file name");
        return false;
    }

    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK; // a FIFO must not block the caller
    flags |= readable && writable ? O_RDWR : (writable ? O_WRONLY : O_RDONLY);
    if (writable) {
        if (!(mode & ExistingOnly))
            flags |= O_CREAT;
        if (mode & Truncate)
            flags |= O_TRUNC;
        if (mode & Append)
            flags |= O_APPEND;
        if (mode & NewOnly)
            flags |= O_EXCL;
    } else if (mode & NewOnly) {
        flags |= O_CREAT | O_EXCL; // reading a file that must be new: create it empty
    }

    int fd = -1;
    do {
        fd = ::open(m_fileName.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        setErrorString(errnoText(errno));
        return false;
    }
    struct stat info = {};
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        const int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(fd);
        setErrorString(errnoText(error));
        return false;
    }
    // Regular files read and write in full; only pipes and the like stay non-blocking.
    if (S_ISREG(info.st_mode)) {
        const int statusFlags = fcntl(fd, F_GETFL);
        if (statusFlags >= 0)
            fcntl(fd, F_SETFL, statusFlags & ~O_NONBLOCK);
    }
    setHandle(fd);
    setOpenMode(writable ? (mode | WriteOnly) : mode);
    return true;
}

int64_t ZFile::size() const
{
    struct stat info = {};
    const int result = handle() >= 0 ? fstat(handle(), &info) : stat(m_fileName.c_str(), &info);
    return result == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

ZFile::Permissions ZFile::permissions() const
{
    struct stat info = {};
    const int result = handle() >= 0 ? fstat(handle(), &info) : stat(m_fileName.c_str(), &info);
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
    return !fileName.isEmpty() && stat(fileName.c_str(), &info) == 0;
}

bool ZFile::remove(const ZString &fileName)
{
    return !fileName.isEmpty() && unlink(fileName.c_str()) == 0;
}
