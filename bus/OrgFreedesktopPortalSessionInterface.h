#pragma once

#include <zu/dbus/ZDBusAbstractInterface.h>
#include <zu/dbus/ZDBusArgument.h>
#include <zu/dbus/ZDBusPendingReply.h>

// Proxy of one Session of the desktop portal: it lives until its owner closes
// it (Close) or the portal does (Closed).
class OrgFreedesktopPortalSessionInterface : public ZDBusAbstractInterface
{
    Z_OBJECT
public:
    static const char *staticInterfaceName() { return "org.freedesktop.portal.Session"; }

    OrgFreedesktopPortalSessionInterface(const ZString &service, const ZString &path,
                                         const ZDBusConnection &connection,
                                         ZObject *parent = nullptr);
    ~OrgFreedesktopPortalSessionInterface() override;

    ZDBusPendingReply<> Close();

    // The details, an a{sv} as a raw bus argument.
    ZSignal<ZDBusArgument> Closed;
};
