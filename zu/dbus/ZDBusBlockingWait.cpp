#include "ZDBusBlockingWait.h"
#include "ZDBusConnectionPrivate.h"
#include "ZDBusHandle.h"
#include "ZDBusSmallArray.h"

#include <zu/core/ZQuitRequest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <poll.h>
#include <utility>
#include <vector>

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

// The answer of a wait that ended without the reply, as call() gives it.
int failedWait(ZDBusConnectionPrivate &connection, ZDBusBlockingWait::Outcome outcome, int failure,
               sd_bus_error *error)
{
    switch (outcome) {
    case ZDBusBlockingWait::Failed:
        // The bus went while we waited: the answer sd-bus itself gives a call
        // the connection dropped.
        if (sd_bus_is_open(connection.bus()) <= 0)
            return sd_bus_error_set(error, SD_BUS_ERROR_NO_REPLY, "Connection terminated");
        return sd_bus_error_set_errno(error, failure);
    case ZDBusBlockingWait::TimedOut:
        return sd_bus_error_set(error, SD_BUS_ERROR_NO_REPLY, "Method call timed out");
    case ZDBusBlockingWait::Quitting:
    case ZDBusBlockingWait::Done:
        break;
    }
    return setQuitting(error);
}

// The result of a call whose reply came: the peer's error, or the reply.
int answered(ZDBusMessageHandle answer, sd_bus_error *error, sd_bus_message **reply)
{
    if (sd_bus_message_is_method_error(answer.get(), nullptr)) {
        const int r = sd_bus_error_copy(error, sd_bus_message_get_error(answer.get()));
        return r < 0 ? r : -EIO;
    }
    if (reply)
        *reply = answer.release();
    return 1;
}

} // namespace

ZDBusBlockingWait::Outcome ZDBusBlockingWait::until(sd_bus *bus, Condition done,
                                                    Clock::time_point deadline, bool honourQuit,
                                                    int *failure, bool justSent)
{
    for (bool processFirst = !justSent;; processFirst = true) {
        if (done())
            return Done;
        // A sleep that sd-bus's queue or the quit request does not cut short
        // ends when the reply is readable: one read of the socket that finds
        // nothing is saved for every call.
        const int r = processFirst ? sd_bus_process(bus, nullptr) : 0;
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
                            sd_bus_error *error, sd_bus_message **reply, Clock::duration bound)
{
    if (ZQuitRequest::isPastDeadline())
        return setQuitting(error);
    sd_bus *bus = connection.bus();
    // Inside one of this bus's own callbacks sd_bus_process cannot run again;
    // only sd-bus's own wait is possible there.
    const Clock::duration timeout = callTimeout(bus, bound);
    if (sd_bus_get_current_message(bus))
        return sd_bus_call(
            bus, request,
            static_cast<uint64_t>(
                std::chrono::duration_cast<std::chrono::microseconds>(timeout).count()),
            error, reply);

    const Clock::time_point deadline = Clock::now() + timeout;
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
    const Outcome outcome = until(
        bus, [&] { return awaited.reply != nullptr; }, deadline, true, &failure, true);
    if (outcome == Failed)
        connection.handleProcessResult(failure);
    if (outcome != Done)
        return failedWait(connection, outcome, failure, error);
    return answered(ZDBusMessageHandle(std::exchange(awaited.reply, nullptr)), error, reply);
}

void ZDBusBlockingWait::callAll(ZDBusConnectionPrivate &connection, std::span<BatchedCall> calls,
                                Clock::duration bound)
{
    sd_bus *bus = connection.bus();
    if (ZQuitRequest::isPastDeadline() || sd_bus_get_current_message(bus)) {
        // Nothing gained by sending at once where only sd-bus's own wait runs.
        for (BatchedCall &call : calls)
            call.result =
                ZDBusBlockingWait::call(connection, call.request, call.error, &call.reply, bound);
        return;
    }
    const Clock::time_point deadline = Clock::now() + callTimeout(bus, bound);
    // Registered before anything is sent, and never moved while registered;
    // a position's seven reads keep them on the stack.
    ZDBusSmallArray<ZDBusConnectionPrivate::AwaitedReply, 8> awaitedSlots(calls.size());
    const std::span<ZDBusConnectionPrivate::AwaitedReply> awaited = awaitedSlots.elements();
    struct Forget
    {
        ZDBusConnectionPrivate &connection;
        std::span<ZDBusConnectionPrivate::AwaitedReply> awaited;
        ~Forget()
        {
            // Newest first: each is then at the head of the connection's list.
            std::for_each(awaited.rbegin(), awaited.rend(),
                          [this](auto &one) { connection.forgetReply(one); });
        }
    } const guard{connection, awaited};
    // A call that went out has its cookie (sd-bus never hands out 0).
    const auto sent = [&awaited](std::size_t i) { return awaited[i].cookie != 0; };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        int r = connection.awaitReply(awaited[i]);
        if (r >= 0)
            r = sd_bus_send(bus, calls[i].request, &awaited[i].cookie);
        if (r < 0) {
            awaited[i].cookie = 0;
            calls[i].result = sd_bus_error_set_errno(calls[i].error, r);
        }
    }

    int failure = 0;
    // A reply once come stays until the wait is over, so the calls before
    // the first one still waiting need no second look.
    struct Progress
    {
        std::span<const ZDBusConnectionPrivate::AwaitedReply> awaited;
        std::size_t firstWaiting = 0;
        bool allCame()
        {
            while (firstWaiting < awaited.size() &&
                   (awaited[firstWaiting].cookie == 0 || awaited[firstWaiting].reply))
                ++firstWaiting;
            return firstWaiting == awaited.size();
        }
    } progress{awaited};
    const Outcome outcome = until(
        bus, [&progress] { return progress.allCame(); }, deadline, true, &failure, true);
    if (outcome == Failed)
        connection.handleProcessResult(failure);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (!sent(i))
            continue;
        BatchedCall &call = calls[i];
        call.result = awaited[i].reply
                          ? answered(ZDBusMessageHandle(std::exchange(awaited[i].reply, nullptr)),
                                     call.error, &call.reply)
                          : failedWait(connection, outcome, failure, call.error);
    }
}

ZDBusBlockingWait::Clock::duration ZDBusBlockingWait::callTimeout(sd_bus *bus)
{
    uint64_t usec = 0;
    if (sd_bus_get_method_call_timeout(bus, &usec) < 0 || usec == 0)
        usec = 25 * 1000000ULL;
    return std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(usec));
}

ZDBusBlockingWait::Clock::duration ZDBusBlockingWait::callTimeout(sd_bus *bus,
                                                                  Clock::duration bound)
{
    const Clock::duration own = callTimeout(bus);
    return bound > Clock::duration::zero() ? std::min(own, bound) : own;
}
