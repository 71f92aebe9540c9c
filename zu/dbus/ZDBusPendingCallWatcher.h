#pragma once

/// \file
/// Emits finished once, from the event loop, when its pending call has its
/// answer; destroying the watcher cancels the call, so no handler runs later.
/// A ZObject, usually a child of its user. Thread: the connection's.

#include <zu/core/ZExport.h>
#include <zu/core/ZObject.h>
#include <zu/dbus/ZDBusPendingCall.h>

/// Reports a pending call's reply with finished, exactly once, from the event
/// loop (also when the call had failed before the watcher was made). Destroying
/// the watcher means no handler of it runs afterwards.
/// The usual way to take a reply: make the watcher a child of the object that
/// waits for it, connect to finished(), and delete the watcher (deleteLater())
/// in the handler. A parent that goes first takes its watchers with it, so no
/// handler of it runs later.
class ZU_DBUS_EXPORT ZDBusPendingCallWatcher : public ZObject, public ZDBusPendingCall
{
    Z_OBJECT
public:
    /// Watches `call`, owned by `parent`.
    explicit ZDBusPendingCallWatcher(const ZDBusPendingCall &call, ZObject *parent = nullptr);
    /// No finished() after this; the call is cancelled unless another handle holds
    /// it.
    ~ZDBusPendingCallWatcher() override;

    /// Signal: the call has its reply or failed, with the watcher itself (read the
    /// reply from it, or through a ZDBusPendingReply made from it). Emitted once,
    /// from the event loop, never inside the call that made the watcher.
    ZSignal<ZDBusPendingCallWatcher *> finished;

private:
    bool event(ZEvent *event) override;
    bool m_reported = false;
};
