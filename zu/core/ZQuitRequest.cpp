/*
 * Holds one process-wide quit state in lock-free atomics: a flag, a deadline in nanosecond ticks
 * and an eventfd descriptor. request() stores the flag and the deadline before it signals the
 * descriptor, so a poller that wakes finds the new deadline in place. The descriptor is made on
 * the first fd() call and then kept, even across reset(), which only drains it.
 */
#include <zu/core/ZQuitRequest.h>

#include <atomic>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// Plain lock-free atomics: a signal handler may touch them.
std::atomic<bool> requested{false};
constexpr int64_t noDeadline = INT64_MAX;
std::atomic<int64_t> deadlineTicks{noDeadline}; // steady clock, since its epoch
std::atomic<int> wakeFd{-1};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
              std::atomic<int64_t>::is_always_lock_free);

void signalFd(int fd)
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
}

int64_t ticksOf(ZQuitRequest::Clock::time_point time)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

} // namespace

void ZQuitRequest::request()
{
    requested.store(true);
    setDeadline(Clock::now() + Grace); // clock_gettime: async-signal-safe
    const int fd = wakeFd.load();
    if (fd >= 0)
        signalFd(fd);
}

void ZQuitRequest::setDeadline(Clock::time_point deadline)
{
    const int64_t ticks = ticksOf(deadline);
    int64_t current = deadlineTicks.load();
    // A failed exchange reloads current, so the loop ends once an earlier deadline is stored: with
    // 500 held, 300 replaces it and a later 400 changes nothing.
    while (ticks < current && !deadlineTicks.compare_exchange_weak(current, ticks)) {
    }
}

bool ZQuitRequest::isRequested()
{
    return requested.load();
}

std::optional<ZQuitRequest::Clock::time_point> ZQuitRequest::deadline()
{
    const int64_t ticks = deadlineTicks.load();
    if (ticks == noDeadline)
        return std::nullopt;
    return Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ticks)));
}

bool ZQuitRequest::isPastDeadline()
{
    const int64_t ticks = deadlineTicks.load();
    return ticks != noDeadline && ticksOf(Clock::now()) >= ticks;
}

int ZQuitRequest::fd()
{
    const int existing = wakeFd.load();
    if (existing >= 0)
        return existing;
    const int made = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (made < 0)
        return -1;
    int expected = -1;
    // Two callers may both have found -1. The loser closes its own descriptor and returns the
    // winner's, which the failed exchange left in expected.
    if (!wakeFd.compare_exchange_strong(expected, made)) {
        ::close(made);
        return expected;
    }
    // A request made before the descriptor existed has not signalled it.
    if (requested.load())
        signalFd(made);
    return made;
}

void ZQuitRequest::reset()
{
    requested.store(false);
    deadlineTicks.store(noDeadline);
    const int fd = wakeFd.load();
    if (fd >= 0) {
        // One read sets the eventfd counter back to zero however many requests added to it.
        // EFD_NONBLOCK keeps the read from hanging when nothing was signalled.
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t drained = ::read(fd, &count, sizeof count);
    }
}
