#include "LastPositionFile.h"

#include "ZGeoPositionInfoSourceGeoclue2.h"

#include <zu/core/ZDataStream.h>
#include <zu/core/ZDateTime.h>
#include <zu/core/ZDebug.h>
#include <zu/core/ZFile.h>
#include <zu/core/ZSaveFile.h>
#include <zu/core/ZStandardPaths.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

static_assert(ZStandardPaths::GenericDataLocation == 11, "the shared data directory");

namespace {

// How far past the current time a stored time stamp may lie and still count
// as newer: clocks of services and machines disagree by minutes, not by days,
// and a file from a clock gone wrong must not block every later position.
constexpr int64_t TrustedFutureMs = 24LL * 60 * 60 * 1000;

// Makes the missing directories above `file` (a new account has no
// ~/.local/share), each for the user's eyes only as the XDG base directory
// rules ask; directories that exist keep their mode. Empty on success, else
// the reason.
std::string makeParentDirectories(const std::string &file)
{
    for (std::size_t slash = file.find('/', 1); slash != std::string::npos;
         slash = file.find('/', slash + 1)) {
        const std::string directory = file.substr(0, slash);
        if (mkdir(directory.c_str(), 0700) == 0 || errno == EEXIST)
            continue;
        const int error = errno;
        // A directory above that we may not write to, but that is there.
        struct stat info = {};
        if (stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            continue;
        return directory + ": " + std::strerror(error);
    }
    return {};
}

// How long a writer waits for another to finish. A writer holds the lock for
// one small read and write; only a writer that was stopped or hangs on a slow
// disk holds it longer, and the source's destruction must not wait for that.
constexpr auto LockWaitLimit = std::chrono::seconds(5);
constexpr auto LockPollInterval = std::chrono::milliseconds(2);

// The writers' advisory lock, on a file of its own beside the last-position
// file ("zuposition-geoclue2.lock"): the file itself is replaced by each
// write, so a lock on it would not be seen by the next writer. Read, compare
// and replace happen under it, so that of writers at the same time the
// newest position wins. flock() locks belong to the open file, so two sources
// of one process exclude each other as well. The lock file stays: removing it
// would let a writer lock a file that another has just unlinked.
class WriterLock
{
public:
    explicit WriterLock(const std::string &lockPath)
    {
        m_fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0) {
            m_failure = lockPath + ": " + std::strerror(errno);
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + LockWaitLimit;
        while (flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (error != EWOULDBLOCK && error != EINTR) {
                m_failure = lockPath + ": " + std::strerror(error);
                return;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                m_failure = lockPath + ": held by another writer";
                return;
            }
            std::this_thread::sleep_for(LockPollInterval);
        }
    }
    ~WriterLock()
    {
        // Closing the descriptor releases the lock.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    WriterLock(const WriterLock &) = delete;
    WriterLock &operator=(const WriterLock &) = delete;

    // Empty when the lock is held, else the reason.
    const std::string &failure() const { return m_failure; }

private:
    int m_fd = -1;
    std::string m_failure;
};

void logFailedWrite(const ZString &path, const std::string &reason)
{
    zCWarning(logCategory()) << "Unable to write the last position file:" << path
                             << ZString::fromUtf8(reason);
}

bool isNewerThan(const ZGeoPositionInfo &stored, const ZGeoPositionInfo &position)
{
    if (!stored.isValid() || !(position.timestamp() < stored.timestamp()))
        return false;
    return !(ZDateTime::currentDateTime().addMSecs(TrustedFutureMs) < stored.timestamp());
}

} // namespace

ZString cacheFilePath()
{
    ZString path = ZStandardPaths::writableLocation(ZStandardPaths::GenericDataLocation);
    path.append("/zuposition-geoclue2");
    return path;
}

void readLastPositionFile(ZGeoPositionInfo &position)
{
    ZFile file(cacheFilePath());
    if (!file.open(ZIODevice::ReadOnly))
        return;
    // The framework's reader is bounded: a damaged file gives an empty or an
    // invalid record, never a large allocation; what it gives stands.
    ZDataStream stream(&file);
    stream >> position;
}

void writeLastPositionFile(const ZGeoPositionInfo &position)
{
    if (!position.isValid())
        return;
    const ZString path = cacheFilePath();
    // Without a data directory there is no place for the file (not the root
    // directory, which the bare name would give).
    if (ZStandardPaths::writableLocation(ZStandardPaths::GenericDataLocation).isEmpty()) {
        logFailedWrite(path, "no data directory (neither XDG_DATA_HOME nor HOME is set)");
        return;
    }
    if (const std::string reason = makeParentDirectories(path.toStdString()); !reason.empty()) {
        logFailedWrite(path, reason);
        return;
    }
    const WriterLock lock(path.toStdString() + ".lock");
    if (!lock.failure().empty()) {
        logFailedWrite(path, lock.failure());
        return;
    }
    // Another source (of this process or another) may have stored a newer
    // position since this one's was taken; it stays, unless it is dated so far
    // ahead that only a wrong clock can have made it.
    ZGeoPositionInfo stored;
    readLastPositionFile(stored);
    if (isNewerThan(stored, position))
        return;
    ZSaveFile file(path);
    // The file holds the user's location: for the user's eyes only, whatever
    // the umask or the mode of the file it replaces.
    file.setPermissions(ZFileDevice::ReadOwner | ZFileDevice::WriteOwner);
    if (!file.open(ZIODevice::WriteOnly | ZIODevice::Truncate)) {
        logFailedWrite(path, file.errorString().toStdString());
        return;
    }
    ZDataStream stream(&file);
    // Coordinate and timestamp only: the attributes belong to one moment's fix.
    stream << ZGeoPositionInfo(position.coordinate(), position.timestamp());
    if (!file.commit())
        logFailedWrite(path, file.errorString().toStdString());
}
