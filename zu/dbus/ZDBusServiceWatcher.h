#pragma once

/// \file
/// Tells of a bus name's owner changes and of the connection's loss
/// (ZDBusServiceWatcher).

#include <zu/core/ZExport.h>
#include <zu/core/ZObject.h>
#include <zu/dbus/ZDBusConnection.h>

/// Tells its receivers, from the event loop, when a well-known name changes
/// hands on a connection and when the connection itself is lost. It shares the
/// connection's owner tracking: watching a name that a proxy uses already costs
/// no bus call, and none is made per message either. A ZObject, usually a child
/// of its user; used on the connection's thread.
class ZU_DBUS_EXPORT ZDBusServiceWatcher : public ZObject
{
    Z_OBJECT
public:
    /// Watches the name `service` on `connection`, owned by `parent`.
    ZDBusServiceWatcher(const ZString &service, const ZDBusConnection &connection,
                        ZObject *parent = nullptr);
    /// Stops watching.
    ~ZDBusServiceWatcher() override;

    /// The name watched.
    const ZString &service() const { return m_service; }

    /// Signal: the name, its previous owner and its new one (empty: none), as the
    /// bus daemon announced them.
    ZSignal<ZString, ZString, ZString> serviceOwnerChanged;
    /// Signal: the connection is gone for good: every owner is unknown from now on,
    /// and no serviceOwnerChanged follows for it. Emitted once.
    ZSignal<> connectionLost;

private:
    ZString m_service;
    ZDBusConnection m_connection;
    bool m_registered = false;
};
