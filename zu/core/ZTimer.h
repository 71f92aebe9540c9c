#pragma once

/// \file
/// Single-shot or repeating timers on the thread's event loop, emitting timeout.
/// A ZObject, so usually a child of its user. Thread: use it on the thread that made it; nothing in
/// it is locked.

#include <zu/core/ZEventDispatcher.h>
#include <zu/core/ZExport.h>
#include <zu/core/ZObject.h>

#include <functional>

/// A timer on the event loop of the thread that made it, emitting timeout(). A
/// ZObject, usually a child of its user: destroying it stops it. A single-shot
/// timer is already inactive when its timeout is delivered, so a receiver may
/// start it again.
class ZU_CORE_EXPORT ZTimer : public ZObject
{
    Z_OBJECT
public:
    /// An inactive, repeating timer with interval 0, owned by `parent`.
    explicit ZTimer(ZObject *parent = nullptr);
    /// Stops the timer.
    ~ZTimer() override;

    /// Sets the interval to `msec` milliseconds and starts the timer, again from now
    /// when it was active.
    void start(int msec);
    /// Starts the timer with its interval, again from now when it was active; a
    /// negative interval leaves it stopped.
    void start();
    /// Stops the timer: no timeout until it is started again.
    void stop();
    /// Whether it is started and (for a single-shot timer) has not fired.
    bool isActive() const { return m_id != 0; }

    /// The interval in milliseconds, for the next start().
    void setInterval(int msec) { m_interval = msec; }
    /// The interval in milliseconds.
    int interval() const { return m_interval; }
    /// Whether it fires once per start() instead of every interval.
    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    /// Whether it fires once per start().
    bool isSingleShot() const { return m_singleShot; }
    /// Milliseconds until it fires; -1 when inactive.
    int remainingTime() const;

    /// Signal: the interval has passed; delivered from the event loop.
    ZSignal<> timeout;

    /// Runs `function` once from the event loop after `msec` milliseconds, unless
    /// `context` is destroyed first.
    static void singleShot(int msec, const ZObject *context, std::function<void()> function);

private:
    void fire();
    void arm();

    ZEventDispatcher::TimerId m_id = 0;
    ZEventDispatcher::Clock::time_point m_deadline{};
    int m_interval = 0;
    bool m_singleShot = false;
};
