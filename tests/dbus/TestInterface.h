#pragma once

#include <zu/dbus/ZDBusAbstractInterface.h>
#include <zu/dbus/ZDBusObjectPath.h>

// The typed proxy of TestService's interface, declared as a plug-in's proxies are.
class TestInterface : public ZDBusAbstractInterface
{
    Z_OBJECT
public:
    TestInterface(const ZString &service, const ZString &path, const ZDBusConnection &connection,
                  ZObject *parent = nullptr);

    ZDBusPendingCall Echo(const ZString &text)
    {
        return asyncCallWithArgumentList("Echo", {ZVariant(text)});
    }

    ZSignal<ZString, ZDBusObjectPath> Ping;
    ZSignal<ZDBusObjectPath, ZDBusObjectPath> Moved; // only object paths, as LocationUpdated
};
