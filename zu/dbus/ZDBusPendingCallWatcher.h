#pragma once

// Emits finished once, from the event loop, when its pending call has its
// answer; destroying the watcher cancels the call, so no handler runs later.
// A ZObject, usually a child of its user. Thread: the connection's.

#include <zu/core/ZExport.h>
#include <zu/core/ZObject.h>
#include <zu/dbus/ZDBusPendingCall.h>

// Reports a pending call's reply with finished, exactly once, from the event
// loop (also when the call had failed before the watcher was made). Destroying
// the watcher means no handler of it runs afterwards.
class ZU_DBUS_EXPORT ZDBusPendingCallWatcher : public ZObject, public ZDBusPendingCall
{
    Z_OBJECT
public:
    explicit ZDBusPendingCallWatcher(const ZDBusPendingCall &call, ZObject *parent = nullptr);
    ~ZDBusPendingCallWatcher() override;

    ZSignal<ZDBusPendingCallWatcher *> finished;

private:
    bool event(ZEvent *event) override;
    bool m_reported = false;
};
