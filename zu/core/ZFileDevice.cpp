/*
 * Does the raw work on a descriptor held in m_fd: closing, end detection, reading, writing and
 * translating permissions to and from mode bits. Reads and writes loop until the whole request is
 * met or the descriptor stops them, and an error after partial progress returns the bytes already
 * moved, with the error string set.
 */
#include <zu/core/ZFileDevice.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

ZFileDevice::~ZFileDevice()
{
    // Qualified, since virtual dispatch in a destructor no longer reaches derived classes.
    ZFileDevice::close();
}

void ZFileDevice::close()
{
    if (m_fd >= 0) {
        // Not retried on EINTR: on Linux the descriptor is gone either way.
        ::close(m_fd);
        // Makes a repeated close() skip the descriptor, whose number may by then belong to another
        // file.
        m_fd = -1;
    }
    ZIODevice::close();
}

bool ZFileDevice::atEnd() const
{
    if (!isReadable() || m_fd < 0)
        return true;
    struct stat info = {};
    if (fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode))
        return false; // a pipe or socket cannot tell without reading
    const off_t position = lseek(m_fd, 0, SEEK_CUR);
    // Compares with the current size, so a file that grows after its end was reached is no longer
    // at its end.
    return position >= 0 && position >= info.st_size;
}

int64_t ZFileDevice::readData(char *data, int64_t maxSize)
{
    // A result of 0 can mean end of file, no data available yet or a maxSize of 0.
    int64_t total = 0;
    while (total < maxSize) {
        const ssize_t n = ::read(m_fd, data + total, static_cast<std::size_t>(maxSize - total));
        if (n > 0) {
            total += n;
            continue;
        }
        if (n == 0)
            break; // end of file
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            break; // nothing more now: a non-blocking descriptor never makes the caller wait
        setErrorString(ZString::fromUtf8(std::strerror(errno)));
        return total > 0 ? total : -1;
    }
    return total;
}

int64_t ZFileDevice::writeData(const char *data, int64_t size)
{
    int64_t total = 0;
    while (total < size) {
        const ssize_t n = ::write(m_fd, data + total, static_cast<std::size_t>(size - total));
        if (n > 0) {
            total += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Unlike in readData(), EAGAIN counts as an error here: a full non-blocking pipe gives the
        // partial count, or -1 if nothing was written.
        setErrorString(ZString::fromUtf8(n < 0 ? std::strerror(errno) : "short write"));
        return total > 0 ? total : -1;
    }
    return total;
}

unsigned ZFileDevice::toMode(Permissions permissions)
{
    unsigned mode = 0;
    // The Owner and User flags share one mode bit, so either is enough: ReadUser | WriteOwner
    // gives 0600.
    if (permissions & (ReadOwner | ReadUser))
        mode |= S_IRUSR;
    if (permissions & (WriteOwner | WriteUser))
        mode |= S_IWUSR;
    if (permissions & (ExeOwner | ExeUser))
        mode |= S_IXUSR;
    if (permissions & ReadGroup)
        mode |= S_IRGRP;
    if (permissions & WriteGroup)
        mode |= S_IWGRP;
    if (permissions & ExeGroup)
        mode |= S_IXGRP;
    if (permissions & ReadOther)
        mode |= S_IROTH;
    if (permissions & WriteOther)
        mode |= S_IWOTH;
    if (permissions & ExeOther)
        mode |= S_IXOTH;
    return mode;
}

ZFileDevice::Permissions ZFileDevice::fromMode(unsigned mode)
{
    Permissions permissions = 0;
    // Sets both flags of the pair, so 0640 becomes ReadOwner, ReadUser, WriteOwner, WriteUser and
    // ReadGroup. File type, set-id and sticky bits are dropped.
    if (mode & S_IRUSR)
        permissions |= ReadOwner | ReadUser;
    if (mode & S_IWUSR)
        permissions |= WriteOwner | WriteUser;
    if (mode & S_IXUSR)
        permissions |= ExeOwner | ExeUser;
    if (mode & S_IRGRP)
        permissions |= ReadGroup;
    if (mode & S_IWGRP)
        permissions |= WriteGroup;
    if (mode & S_IXGRP)
        permissions |= ExeGroup;
    if (mode & S_IROTH)
        permissions |= ReadOther;
    if (mode & S_IWOTH)
        permissions |= WriteOther;
    if (mode & S_IXOTH)
        permissions |= ExeOther;
    return permissions;
}
