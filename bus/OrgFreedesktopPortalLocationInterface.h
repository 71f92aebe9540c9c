#pragma once

#include <zu/dbus/ZDBusAbstractInterface.h>
#include <zu/dbus/ZDBusArgument.h>
#include <zu/dbus/ZDBusObjectPath.h>
#include <zu/dbus/ZDBusPendingReply.h>

class PortalVarDict;

// Proxy of the desktop portal's Location interface on the session bus: a
// session is created with its thresholds and accuracy, started (which asks
// the user, answered by a Request's Response), and then sends LocationUpdated
// with the position as a vardict.
class OrgFreedesktopPortalLocationInterface : public ZDBusAbstractInterface
{
    Z_OBJECT
public:
    static const char *staticInterfaceName() { return "org.freedesktop.portal.Location"; }

    OrgFreedesktopPortalLocationInterface(const ZString &service, const ZString &path,
                                          const ZDBusConnection &connection,
                                          ZObject *parent = nullptr);
    ~OrgFreedesktopPortalLocationInterface() override;

    ZDBusPendingReply<ZDBusObjectPath> CreateSession(const PortalVarDict &options);
    ZDBusPendingReply<ZDBusObjectPath> Start(const ZDBusObjectPath &session,
                                             const ZString &parentWindow,
                                             const PortalVarDict &options);

    // The session's path and the location, an a{sv} as a raw bus argument.
    ZSignal<ZDBusObjectPath, ZDBusArgument> LocationUpdated;
};
