// The waiting part of ZEventDispatcher: one poll over the wake-up eventfd and
// every source's descriptor, bounded by the nearest timer or source deadline.
#include <zu/core/ZEventDispatcher.h>

#include <zu/core/ZDebug.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace {

// Rounded up, so that a sleep never ends just before the deadline and turns
// into a run of zero-timeout polls.
int millisecondsUntil(ZEventDispatcher::Clock::time_point deadline)
{
    const auto now = ZEventDispatcher::Clock::now();
    if (deadline <= now)
        return 0;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return wait > INT_MAX ? INT_MAX : static_cast<int>(wait);
}

int shorterWait(int a, int b)
{
    if (a < 0)
        return b;
    if (b < 0)
        return a;
    return std::min(a, b);
}

const ZLoggingCategory &dispatcherCategory()
{
    static const ZLoggingCategory category("zu.core.eventloop");
    return category;
}

} // namespace

void ZEventDispatcher::addSource(Source *source)
{
    if (source && std::find(m_sources.begin(), m_sources.end(), source) == m_sources.end())
        m_sources.push_back(source);
}

void ZEventDispatcher::removeSource(Source *source)
{
    std::erase(m_sources, source);
}

bool ZEventDispatcher::isRegistered(const Source *source) const
{
    return std::find(m_sources.begin(), m_sources.end(), source) != m_sources.end();
}

void ZEventDispatcher::wakeUp()
{
    if (m_wakeFd < 0)
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(m_wakeFd, &one, sizeof one);
}

int ZEventDispatcher::collectWatched(int maxWaitMs, PollSet &set)
{
    std::vector<pollfd> &fds = set.fds;
    std::vector<Watched> &watched = set.watched;
    fds.clear();
    watched.clear();
    fds.push_back(pollfd{m_wakeFd, POLLIN, 0});
    int timeout = maxWaitMs;
    if (const auto next = nextDeadline())
        timeout = shorterWait(timeout, millisecondsUntil(*next));
    // Sources are asked afresh every time: what they wait for changes as they work.
    set.sources.assign(m_sources.begin(), m_sources.end());
    for (Source *source : set.sources) {
        if (!isRegistered(source))
            continue; // removed while an earlier one was asked
        Watched entry{source, -1, source->deadline()};
        const int fd = source->fd();
        if (fd >= 0) {
            entry.pollIndex = static_cast<int>(fds.size());
            fds.push_back(pollfd{fd, source->events(), 0});
        }
        if (entry.deadline)
            timeout = shorterWait(timeout, millisecondsUntil(*entry.deadline));
        watched.push_back(entry);
    }
    return timeout;
}

bool ZEventDispatcher::waitForEvents(std::vector<pollfd> &fds, int timeout)
{
    if (poll(fds.data(), fds.size(), timeout) >= 0) {
        m_pollError = 0;
        return true;
    }
    // A signal (EINTR, or EAGAIN where the kernel reports it so) only cuts the
    // wait short: the caller's loop comes round again. Anything else (EINVAL
    // when there are more descriptors than RLIMIT_NOFILE allows, ENOMEM) would
    // fail the same way on every round, so it is reported once and kept for
    // the running loops, which end instead of spinning.
    const int error = errno;
    if (error == EINTR || error == EAGAIN)
        return false;
    if (error != m_pollError)
        zCCritical(dispatcherCategory()) << "Waiting for events failed:" << std::strerror(error);
    m_pollError = error;
    return false;
}

bool ZEventDispatcher::dispatchReady(const std::vector<pollfd> &fds,
                                     const std::vector<Watched> &watched)
{
    bool dispatched = false;
    const Clock::time_point now = Clock::now();
    for (const Watched &entry : watched) {
        // A source removed by an earlier dispatch of this round is not called.
        if (!isRegistered(entry.source) || m_interrupted)
            continue;
        const short revents = entry.pollIndex >= 0
                                  ? fds[static_cast<std::size_t>(entry.pollIndex)].revents
                                  : short{0};
        if (revents != 0 || (entry.deadline && *entry.deadline <= now)) {
            entry.source->dispatch(revents);
            dispatched = true;
        }
    }
    return dispatched;
}

void ZEventDispatcher::interrupt()
{
    m_interrupted = true;
    wakeUp();
}

bool ZEventDispatcher::pollOnce(int maxWaitMs)
{
    if (m_pollSetInUse) {
        PollSet nested;
        return pollWith(nested, maxWaitMs);
    }
    m_pollSetInUse = true;
    const bool dispatched = pollWith(m_pollSet, maxWaitMs);
    m_pollSetInUse = false;
    return dispatched;
}

bool ZEventDispatcher::pollWith(PollSet &set, int maxWaitMs)
{
    const int timeout = collectWatched(maxWaitMs, set);
    if (!waitForEvents(set.fds, timeout))
        return false;
    if (set.fds[0].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t drained = read(m_wakeFd, &count, sizeof count);
    }
    return dispatchReady(set.fds, set.watched);
}

bool ZEventDispatcher::processEvents(int maxWaitMs)
{
    bool delivered = deliverPosted();
    if (!m_interrupted)
        delivered = fireDueTimers() || delivered;
    // Wait only when nothing has happened yet and nothing is queued.
    const bool mayWait = !delivered && m_posted.empty();
    if (!m_interrupted)
        delivered = pollOnce(mayWait ? maxWaitMs : 0) || delivered;
    if (mayWait && !m_interrupted)
        delivered = fireDueTimers() || delivered; // the poll may have slept until one was due
    m_interrupted = false;
    return delivered;
}
