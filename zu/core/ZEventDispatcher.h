#pragma once

/// \file
/// The event loop machinery of one thread: posted events, timers and file
/// descriptors, multiplexed with poll. One per thread, made on first use and
/// kept to the end of the process; it does not own its sources. Thread: its own.
#include <zu/core/ZExport.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct pollfd;
class ZEvent;
class ZObject;
class ZTrackingRecord;

/// The event loop machinery of one thread: posted events, timers on the steady
/// clock and file descriptors to watch, multiplexed with poll. One per thread,
/// made on first use and kept to the end of the process; it does not own its
/// sources. It never spins: with nothing due it sleeps in poll. Applications
/// rarely use it directly: ZCoreApplication, ZEventLoop, ZTimer and
/// ZSocketNotifier are built on it.
class ZU_CORE_EXPORT ZEventDispatcher
{
public:
    /// The clock of timers and deadlines.
    using Clock = std::chrono::steady_clock;
    /// A timer's id; 0 is none.
    using TimerId = std::uint64_t;

    /// A file descriptor to watch, whose wanted events and deadline may change
    /// between iterations (the bus connection asks sd-bus for both each time). The
    /// dispatcher asks it each round and does not own it.
    class Source
    {
    public:
        /// A source must be removed (removeSource) before it is destroyed.
        virtual ~Source() = default;
        /// The descriptor to watch; -1 for nothing now.
        virtual int fd() const = 0;
        /// The poll events wanted now (POLLIN, POLLOUT).
        virtual short events() = 0;
        /// When dispatch() is wanted even without an event; none by default.
        virtual std::optional<Clock::time_point> deadline() { return std::nullopt; }
        /// Called from the loop with the poll result, or with 0 when only the deadline
        /// passed.
        virtual void dispatch(short revents) = 0;
    };

    /// The calling thread's. It lives until the process ends, so that objects
    /// destroyed during exit can still unregister their timers and sources.
    static ZEventDispatcher *instance();

    /// A dispatcher of the calling thread (instance() makes it).
    ZEventDispatcher();
    /// Drops what is still posted.
    ~ZEventDispatcher();
    ZEventDispatcher(const ZEventDispatcher &) = delete;
    ZEventDispatcher &operator=(const ZEventDispatcher &) = delete;

    /// Delivers `event` to receiver->event() from the loop, in the order posted;
    /// dropped if the receiver is destroyed first.
    void postEvent(ZObject *receiver, std::unique_ptr<ZEvent> event);
    /// Drops every event posted to `receiver` and not yet delivered.
    void removePostedEvents(const ZObject *receiver);
    /// The number of events posted and not yet delivered.
    std::size_t pendingEventCount() const { return m_posted.size(); }

    /// A one-shot timer: `onFire` runs from the loop once `deadline` has passed.
    TimerId registerTimer(Clock::time_point deadline, std::function<void()> onFire);
    /// Cancels a timer that has not fired; an unknown id is ignored.
    void unregisterTimer(TimerId id);

    /// Watches `source` from the next round on.
    void addSource(Source *source);
    /// Stops watching `source`; safe from inside its own dispatch().
    void removeSource(Source *source);

    /// One iteration: posted events, due timers, then poll (waiting at most
    /// `maxWaitMs`, -1 for no limit, 0 for no wait, shortened by timers and
    /// deadlines) and dispatch. Returns true when anything was delivered.
    bool processEvents(int maxWaitMs);
    /// Interrupts a poll in progress.
    void wakeUp();
    /// Ends the current processEvents() after the event being delivered: the
    /// rest of its round stays queued, no timer fires and no poll follows.
    /// exit() of a loop uses it, so that a program that has its answer is not
    /// held by events that were queued behind it.
    void interrupt();

    /// The errno of the last wait that failed for a reason other than a signal
    /// (reported once on "zu.core.eventloop"); 0 once a wait succeeds again.
    /// A running ZEventLoop ends with -1 when it is set.
    int pollError() const { return m_pollError; }

private:
    struct Posted
    {
        std::uint64_t sequence;  ///< posting order; bounds one delivery round
        ZTrackingRecord *record; ///< one hold, dropped after delivery; null: no receiver
        ZObject *receiver;
        std::unique_ptr<ZEvent> event;
    };
    struct Timer
    {
        Clock::time_point deadline;
        TimerId id = 0;
        bool operator>(const Timer &other) const
        {
            return deadline != other.deadline ? deadline > other.deadline : id > other.id;
        }
    };

    /// One source as watched by one poll.
    struct Watched
    {
        Source *source = nullptr;
        int pollIndex = -1; ///< -1: deadline only
        std::optional<Clock::time_point> deadline;
    };

    /// What one poll works with. Kept between rounds so that a round allocates
    /// nothing; a poll nested in a dispatch (a loop run from a handler) uses
    /// its own.
    struct PollSet
    {
        std::vector<pollfd> fds;
        std::vector<Watched> watched;
        std::vector<Source *> sources; ///< the sources as they were when asked
    };

    bool deliverPosted();
    bool fireDueTimers();
    bool pollOnce(int maxWaitMs);
    bool pollWith(PollSet &set, int maxWaitMs);
    /// Fills the poll set and returns the wait, shortened by every deadline.
    int collectWatched(int maxWaitMs, PollSet &set);
    /// False when the wait failed (fds then hold no results).
    bool waitForEvents(std::vector<pollfd> &fds, int timeout);
    bool dispatchReady(const std::vector<pollfd> &fds, const std::vector<Watched> &watched);
    std::optional<Clock::time_point> nextDeadline();

    void compactTimerHeap();
    bool isRegistered(const Source *source) const;

    std::deque<Posted> m_posted;
    std::uint64_t m_nextSequence = 0;
    std::vector<Timer> m_timerHeap; ///< min-heap on (deadline, id)
    std::vector<std::pair<TimerId, std::function<void()>>> m_timerCallbacks; ///< sorted by id
    TimerId m_nextTimerId = 1;
    std::vector<Source *> m_sources;
    int m_wakeFd = -1; ///< eventfd
    bool m_interrupted = false;
    int m_pollError = 0;
    /// Last, so that the members before keep their places for the inline
    /// accessors that applications were built with.
    PollSet m_pollSet;
    bool m_pollSetInUse = false;
};
