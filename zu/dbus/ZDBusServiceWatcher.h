#pragma once

#include <zu/core/ZExport.h>
#include <zu/core/ZObject.h>
#include <zu/dbus/ZDBusConnection.h>

// Tells its receivers, from the event loop, when a well-known name changes
// hands on a connection and when the connection itself is lost. It shares the
// connection's owner tracking: watching a name that a proxy uses already costs
// no bus call, and none is made per message either.
class ZU_DBUS_EXPORT ZDBusServiceWatcher : public ZObject
{
    Z_OBJECT
public:
    ZDBusServiceWatcher(const ZString &service, const ZDBusConnection &connection,
                        ZObject *parent = nullptr);
    ~ZDBusServiceWatcher() override;

    const ZString &service() const { return m_service; }

    // The name, its previous owner and its new one (empty: none), as the bus
    // daemon announced them.
    ZSignal<ZString, ZString, ZString> serviceOwnerChanged;
    // The connection is gone for good: every owner is unknown from now on, and
    // no serviceOwnerChanged follows for it. Emitted once.
    ZSignal<> connectionLost;

private:
    ZString m_service;
    ZDBusConnection m_connection;
    bool m_registered = false;
};
