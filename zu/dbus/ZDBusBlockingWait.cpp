#include "ZDBusBlockingWait.h"
#include "ZDBusConnectionPrivate.h"
#include "ZDBusHandle.h"

#include <zu/core/ZQuitRequest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <poll.h>
#include <utility>

namespace {

using Clock = ZDBusBlockingWait::Clock;

// Rounded up, so that a wait never ends just before its deadline.
int millisecondsUntil(Clock::time_point deadline)
{
    const auto now = Clock::now();
    if (deadline <= now)
        return 0;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return wait > INT_MAX ? INT_MAX : static_cast<int>(wait);
}

// sd-bus's own next deadline: absolute CLOCK_MONOTONIC microseconds, the clock
// of steady_clock here; 0 while messages wait in its queue.
std::optional<Clock::time_point> busDeadline(sd_bus *bus)
{
    uint64_t usec = 0;
    if (sd_bus_get_timeout(bus, &usec) < 0 || usec == UINT64_MAX)
        return std::nullopt;
    return Clock::time_point(std::chrono::microseconds(usec));
}

// One sleep until the bus, the quit request or the nearest deadline wants us.
void waitOnce(sd_bus *bus, Clock::time_point until, int quitFd)
{
    if (const auto due = busDeadline(bus))
        until = std::min(until, *due);
    const int timeout = millisecondsUntil(until);
    const int busFd = sd_bus_get_fd(bus);
    if (busFd < 0) {
        // No single descriptor to watch: sd-bus waits, in short steps so that
        // the quit request is still seen.
        sd_bus_wait(bus, static_cast<uint64_t>(std::min(timeout, 100)) * 1000U);
        return;
    }
    const int events = sd_bus_get_events(bus);
    pollfd fds[2] = {{busFd, static_cast<short>(events < 0 ? 0 : events), 0}, {quitFd, POLLIN, 0}};
    // EINTR comes round again, with the same deadline.
    poll(fds, quitFd >= 0 ? 2 : 1, timeout);
}

int setQuitting(sd_bus_error *error)
{
    return sd_bus_error_set(error, SD_BUS_ERROR_NO_REPLY,
                            "No reply awaited: the program is quitting");
}

} // namespace

ZDBusBlockingWait::Outcome ZDBusBlockingWait::until(sd_bus *bus, const std::function<bool()> &done,
                                                    Clock::time_point deadline, bool honourQuit,
                                                    int *failure)
{
    for (;;) {
        if (done())
            return Done;
        const int r = sd_bus_process(bus, nullptr);
        if (r < 0) {
            if (done()) // the bus answered before it went
                return Done;
            *failure = r;
            return Failed;
        }
        if (r > 0)
            continue; // one unit of work done; there may be more
        if (done())
            return Done;
        if (honourQuit && ZQuitRequest::isPastDeadline())
            return Quitting;
        if (Clock::now() >= deadline)
            return TimedOut;
        Clock::time_point wakeAt = deadline;
        int quitFd = -1;
        if (honourQuit) {
            if (const auto quitAt = ZQuitRequest::deadline())
                wakeAt = std::min(wakeAt, *quitAt);
            // Until the request is made, it may come at any moment and bring
            // its deadline forward; once made, the deadline says it all (the
            // descriptor stays readable).
            if (!ZQuitRequest::isRequested())
                quitFd = ZQuitRequest::fd();
        }
        waitOnce(bus, wakeAt, quitFd);
    }
}

int ZDBusBlockingWait::call(ZDBusConnectionPrivate &connection, sd_bus_message *request,
                            sd_bus_error *error, sd_bus_message **reply)
{
    if (ZQuitRequest::isPastDeadline())
        return setQuitting(error);
    sd_bus *bus = connection.bus();
    // Inside one of this bus's own callbacks sd_bus_process cannot run again;
    // only sd-bus's own wait is possible there.
    if (sd_bus_get_current_message(bus))
        return sd_bus_call(bus, request, 0, error, reply);

    const Clock::time_point deadline = Clock::now() + callTimeout(bus);
    ZDBusConnectionPrivate::AwaitedReply awaited;
    int r = connection.awaitReply(awaited);
    if (r < 0)
        return sd_bus_error_set_errno(error, r);
    // However the wait ends, the reply is no longer awaited: a late one is dropped.
    struct Forget
    {
        ZDBusConnectionPrivate &connection;
        ZDBusConnectionPrivate::AwaitedReply &awaited;
        ~Forget() { connection.forgetReply(awaited); }
    } const guard{connection, awaited};
    r = sd_bus_send(bus, request, &awaited.cookie);
    if (r < 0)
        return sd_bus_error_set_errno(error, r);

    int failure = 0;
    switch (until(
        bus, [&] { return awaited.reply != nullptr; }, deadline, true, &failure)) {
    case Done:
        break;
    case Failed:
        connection.handleProcessResult(failure);
        // The bus went while we waited: the answer sd-bus itself gives a call
        // the connection dropped.
        if (sd_bus_is_open(bus) <= 0)
            return sd_bus_error_set(error, SD_BUS_ERROR_NO_REPLY, "Connection terminated");
        return sd_bus_error_set_errno(error, failure);
    case TimedOut:
        return sd_bus_error_set(error, SD_BUS_ERROR_NO_REPLY, "Method call timed out");
    case Quitting:
        return setQuitting(error);
    }

    ZDBusMessageHandle answer(std::exchange(awaited.reply, nullptr));
    if (sd_bus_message_is_method_error(answer.get(), nullptr)) {
        r = sd_bus_error_copy(error, sd_bus_message_get_error(answer.get()));
        return r < 0 ? r : -EIO;
    }
    if (reply)
        *reply = answer.release();
    return 1;
}

ZDBusBlockingWait::Clock::duration ZDBusBlockingWait::callTimeout(sd_bus *bus)
{
    uint64_t usec = 0;
    if (sd_bus_get_method_call_timeout(bus, &usec) < 0 || usec == 0)
        usec = 25 * 1000000ULL;
    return std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(usec));
}
