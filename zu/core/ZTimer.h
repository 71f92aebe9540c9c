#pragma once

// Single-shot or repeating timers on the thread's event loop, emitting timeout.
// A ZObject, so usually a child of its user. Thread: use it on the thread that made it; nothing in
// it is locked.

#include <zu/core/ZEventDispatcher.h>
#include <zu/core/ZExport.h>
#include <zu/core/ZObject.h>

#include <functional>

// A timer on the thread's event loop. A single-shot timer is already inactive
// when its timeout is delivered, so a receiver may start it again.
class ZU_CORE_EXPORT ZTimer : public ZObject
{
    Z_OBJECT
public:
    explicit ZTimer(ZObject *parent = nullptr);
    ~ZTimer() override;

    void start(int msec); // sets the interval and (re)starts
    void start();
    void stop();
    bool isActive() const { return m_id != 0; }

    void setInterval(int msec) { m_interval = msec; }
    int interval() const { return m_interval; }
    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    bool isSingleShot() const { return m_singleShot; }
    int remainingTime() const; // ms, -1 when inactive

    ZSignal<> timeout;

    // Runs `function` once after `msec`, unless `context` is destroyed first.
    static void singleShot(int msec, const ZObject *context, std::function<void()> function);

private:
    void fire();
    void arm();

    ZEventDispatcher::TimerId m_id = 0;
    ZEventDispatcher::Clock::time_point m_deadline{};
    int m_interval = 0;
    bool m_singleShot = false;
};
