#pragma once

#include <zu/dbus/ZDBusAbstractInterface.h>
#include <zu/dbus/ZDBusObjectPath.h>
#include <zu/dbus/ZDBusPendingReply.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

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

    // The read is empty when it fails and the writes say whether the service
    // took the value; lastError() says why not. Only what the source uses has
    // an accessor: the meta-object declares the whole interface.
    std::optional<ZDBusObjectPath> location() const;
    bool setDesktopId(const ZString &id);
    bool setRequestedAccuracyLevel(uint32_t level);
    bool setTimeThreshold(uint32_t seconds);

    ZDBusPendingReply<> Start();
    ZDBusPendingReply<> Stop();

    ZSignal<ZDBusObjectPath, ZDBusObjectPath> LocationUpdated;

    // LocationUpdated's two paths as the bus checked them, valid during the
    // call only, for a receiver that compares them with what it has and
    // copies only a new one: the signal comes with every position. It is
    // given what the signal's connections are given and lives with the
    // proxy; an empty one unsubscribes.
    using LocationUpdatedReceiver =
        std::function<void(std::string_view oldLocation, std::string_view newLocation)>;
    void setLocationUpdatedReceiver(LocationUpdatedReceiver receiver);
};
