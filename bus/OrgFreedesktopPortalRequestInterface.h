#pragma once

#include <zu/dbus/ZDBusAbstractInterface.h>
#include <zu/dbus/ZDBusArgument.h>
#include <zu/dbus/ZDBusPendingReply.h>

#include <cstdint>

// Proxy of one Request of the desktop portal: the answer to a call that asks
// the user comes as its Response (0 go on, 1 the user refused, 2 anything
// else), after which the Request is gone.
class OrgFreedesktopPortalRequestInterface : public ZDBusAbstractInterface
{
    Z_OBJECT
public:
    static const char *staticInterfaceName() { return "org.freedesktop.portal.Request"; }

    OrgFreedesktopPortalRequestInterface(const ZString &service, const ZString &path,
                                         const ZDBusConnection &connection,
                                         ZObject *parent = nullptr);
    ~OrgFreedesktopPortalRequestInterface() override;

    ZDBusPendingReply<> Close();

    // The response code and the results, an a{sv} as a raw bus argument.
    ZSignal<uint32_t, ZDBusArgument> Response;
};
