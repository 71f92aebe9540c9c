#pragma once

// Events posted to objects through the dispatcher (queued calls, deferred
// deletes). The dispatcher owns a posted event until it is delivered or dropped.
#include <zu/core/ZExport.h>

#include <functional>

// Something delivered to an object from the event loop.
class ZU_CORE_EXPORT ZEvent
{
public:
    // A fixed underlying type, so that every id from User upwards is a valid value.
    enum Type : int
    {
        None = 0,
        DeferredDelete = 1,
        MetaCall = 2,
        User = 1000
    };

    explicit ZEvent(Type type) : m_type(type) {}
    virtual ~ZEvent() = default;
    Type type() const { return m_type; }

private:
    Type m_type;
};

// A queued call: a queued connection or a queued invokeMethod.
class ZU_CORE_EXPORT ZMetaCallEvent : public ZEvent
{
public:
    explicit ZMetaCallEvent(std::function<void()> call) : ZEvent(MetaCall), m_call(std::move(call))
    {}
    void run() { m_call(); }

private:
    std::function<void()> m_call;
};
