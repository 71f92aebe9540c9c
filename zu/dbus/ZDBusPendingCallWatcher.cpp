/*
 * Turns the event that a call's state posts on finishing into a single emission of the finished
 * signal. The constructor adds the watcher to that state, which posts at once if the call has
 * already finished; the event loop then delivers to event.
 */
#include "ZDBusPendingCallPrivate.h"

#include <zu/core/ZMetaObject.h>
#include <zu/dbus/ZDBusPendingCallWatcher.h>

const ZMetaObject &ZDBusPendingCallWatcher::staticMetaObject()
{
    static const ZMetaObject meta =
        ZMetaObjectBuilder("ZDBusPendingCallWatcher", &ZObject::staticMetaObject())
            .signal("finished", &ZDBusPendingCallWatcher::finished, {"ZDBusPendingCallWatcher*"},
                    {"watcher"})
            .build();
    return meta;
}

Z_OBJECT_IMPL(ZDBusPendingCallWatcher, ZObject)

ZDBusPendingCallWatcher::ZDBusPendingCallWatcher(const ZDBusPendingCall &call, ZObject *parent)
    : ZObject(parent), ZDBusPendingCall(call)
{
    d->addWatcher(this);
}

ZDBusPendingCallWatcher::~ZDBusPendingCallWatcher() = default;

bool ZDBusPendingCallWatcher::event(ZEvent *event)
{
    if (event->type() != ZDBusPendingCallPrivate::FinishedEvent)
        return ZObject::event(event);
    if (!m_reported) {
        // Set before the emission, so that an event handled during it cannot emit again.
        m_reported = true;
        finished.emit(this);
    }
    return true;
}
