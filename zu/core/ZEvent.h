#pragma once

/// \file
/// Events posted to objects through the dispatcher (queued calls, deferred
/// deletes). The dispatcher owns a posted event until it is delivered or dropped.
#include <zu/core/ZExport.h>

#include <functional>

/// Something delivered to an object from the event loop (ZObject::event): a
/// deferred delete, a queued call, or an event of an application's own type.
class ZU_CORE_EXPORT ZEvent
{
public:
    /// The kind of event. A fixed underlying type, so that every id from User
    /// upwards is a valid value.
    enum Type : int
    {
        /// No event.
        None = 0,
        /// ZObject::deleteLater.
        DeferredDelete = 1,
        /// A queued call (ZMetaCallEvent).
        MetaCall = 2,
        /// The first id of an application's own events.
        User = 1000
    };

    /// An event of `type`.
    explicit ZEvent(Type type) : m_type(type) {}
    /// Events are deleted by the dispatcher after delivery.
    virtual ~ZEvent() = default;
    /// Its kind.
    Type type() const { return m_type; }

private:
    Type m_type;
};

/// A queued call: a queued connection's or a queued invokeMethod's.
class ZU_CORE_EXPORT ZMetaCallEvent : public ZEvent
{
public:
    /// A call of `call` when delivered.
    explicit ZMetaCallEvent(std::function<void()> call) : ZEvent(MetaCall), m_call(std::move(call))
    {}
    /// Makes the call.
    void run() { m_call(); }

private:
    std::function<void()> m_call;
};
