#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <span>
#include <type_traits>

class ZDBusConnectionPrivate;

// Waits on one sd-bus connection outside the event loop: for the reply of a
// synchronous call, for the connection's set-up, for queued writes. It serves
// the connection meanwhile, so other replies and signals are recorded and
// posted to the loop as usual (our sd-bus callbacks only record).
//
// Unlike sd_bus_call, every wait here has a fixed deadline and honours the
// application's quit request (ZQuitRequest): a program that has been told to
// stop, or whose own deadline has passed, is not held by a peer that never
// answers. A signal that interrupts the wait neither sends the call again nor
// restarts its clock. A call whose wait is abandoned is cancelled: its late
// reply, if any, is dropped.
class ZDBusBlockingWait
{
public:
    using Clock = std::chrono::steady_clock;

    enum Outcome
    {
        Done,     // `done` holds
        Failed,   // sd-bus reported a failure (the bus went away, say)
        TimedOut, // the deadline passed
        Quitting  // the quit request was made, or its deadline passed
    };

    // What a wait waits for: a test of the caller's, referred to rather than
    // copied (no std::function, which a predicate of more than a pointer
    // makes allocate). It must outlive the wait, as a lambda named at the
    // call does.
    class Condition
    {
    public:
        template <class Test,
                  class = std::enable_if_t<!std::is_same_v<std::decay_t<Test>, Condition>>>
        // NOLINTNEXTLINE(google-explicit-constructor): a lambda stands for it
        Condition(const Test &test)
            : m_test(&test), m_call([](const void *t) { return (*static_cast<const Test *>(t))(); })
        {}
        // Not const: each call asks afresh (the sd-bus work in between changes
        // the answer).
        bool operator()() { return m_call(m_test); }

    private:
        const void *m_test;
        bool (*m_call)(const void *);
    };

    // Runs sd-bus until `done` holds, the deadline passes or, when
    // `honourQuit`, the program is quitting. `failure` receives sd-bus's
    // negative errno for Failed. `justSent`: a request was just sent, so
    // nothing can have come yet and the first round sleeps (unless sd-bus has
    // something queued) instead of asking the socket first.
    static Outcome until(sd_bus *bus, Condition done, Clock::time_point deadline, bool honourQuit,
                         int *failure, bool justSent = false);

    // A synchronous method call, bounded by the connection's method-call
    // timeout, or by `bound` when that is shorter (zero: no bound of its
    // own): the reply in `reply` and a result >= 0, or a negative errno with
    // `error` set (the peer's error, a time-out, or the quit request).
    static int call(ZDBusConnectionPrivate &connection, sd_bus_message *request,
                    sd_bus_error *error, sd_bus_message **reply,
                    Clock::duration bound = Clock::duration::zero());

    // One synchronous call of several sent at once (callAll): the request,
    // and after the wait its result as call() gives it, with `reply` or
    // `error` set.
    struct BatchedCall
    {
        sd_bus_message *request = nullptr;
        sd_bus_error *error = nullptr;
        sd_bus_message *reply = nullptr; // one reference, the caller's
        int result = 0;
    };
    // Sends every request in order before it waits, then waits for all their
    // replies together, bounded by one method-call timeout (or `bound`, as
    // for call()): the round trips overlap. Each call ends as call() would
    // end it alone.
    static void callAll(ZDBusConnectionPrivate &connection, std::span<BatchedCall> calls,
                        Clock::duration bound = Clock::duration::zero());

    // The connection's method-call timeout (25 s unless configured).
    static Clock::duration callTimeout(sd_bus *bus);
    // That timeout, or `bound` when it is shorter and not zero.
    static Clock::duration callTimeout(sd_bus *bus, Clock::duration bound);
};
