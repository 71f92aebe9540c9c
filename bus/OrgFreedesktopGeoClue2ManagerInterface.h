#pragma once

#include <zu/dbus/ZDBusAbstractInterface.h>
#include <zu/dbus/ZDBusObjectPath.h>
#include <zu/dbus/ZDBusPendingReply.h>

#include <cstdint>
#include <optional>

// Proxy of the GeoClue2 Manager, which hands out the per-application Clients.
class OrgFreedesktopGeoClue2ManagerInterface : public ZDBusAbstractInterface
{
    Z_OBJECT
public:
    static const char *staticInterfaceName() { return "org.freedesktop.GeoClue2.Manager"; }

    OrgFreedesktopGeoClue2ManagerInterface(const ZString &service, const ZString &path,
                                           const ZDBusConnection &connection,
                                           ZObject *parent = nullptr);
    ~OrgFreedesktopGeoClue2ManagerInterface() override;

    // The accuracy level that the service can provide now; empty when it
    // cannot be read (lastError() says why).
    std::optional<uint32_t> availableAccuracyLevel() const;

    // The peer's one shared client (every GetClient of a connection gives the same).
    ZDBusPendingReply<ZDBusObjectPath> GetClient();
    // Registers the caller as the service's authorisation agent under `id`.
    // The plug-in is no agent and never calls it; it belongs to the interface.
    ZDBusPendingReply<> AddAgent(const ZString &id);
    // A client of its own for each call (GeoClue2 2.5 and later); given back
    // with DeleteClient.
    ZDBusPendingReply<ZDBusObjectPath> CreateClient();
    ZDBusPendingReply<> DeleteClient(const ZDBusObjectPath &client);
};
