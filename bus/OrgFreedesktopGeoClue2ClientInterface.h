#pragma once

#include <zu/dbus/ZDBusAbstractInterface.h>
#include <zu/dbus/ZDBusObjectPath.h>
#include <zu/dbus/ZDBusPendingReply.h>

#include <cstdint>

// Proxy of one GeoClue2 Client: configured through its properties, started and
// stopped, and announcing every new Location object with LocationUpdated.
class OrgFreedesktopGeoClue2ClientInterface : public ZDBusAbstractInterface
{
    Z_OBJECT
public:
    static const char *staticInterfaceName() { return "org.freedesktop.GeoClue2.Client"; }

    OrgFreedesktopGeoClue2ClientInterface(const ZString &service, const ZString &path,
                                          const ZDBusConnection &connection,
                                          ZObject *parent = nullptr);
    ~OrgFreedesktopGeoClue2ClientInterface() override;

    // Typed reads give 0, false, the empty string or the empty path on failure.
    // Writes say whether the service took the value; lastError() says why not.
    bool active() const;
    ZString desktopId() const;
    bool setDesktopId(const ZString &id);
    uint32_t distanceThreshold() const;
    bool setDistanceThreshold(uint32_t metres);
    ZDBusObjectPath location() const;
    uint32_t requestedAccuracyLevel() const;
    bool setRequestedAccuracyLevel(uint32_t level);
    uint32_t timeThreshold() const;
    bool setTimeThreshold(uint32_t seconds);

    ZDBusPendingReply<> Start();
    ZDBusPendingReply<> Stop();

    ZSignal<ZDBusObjectPath, ZDBusObjectPath> LocationUpdated;
};
