#pragma once

#include "Timestamp.h"

#include <zu/dbus/ZDBusAbstractInterface.h>

#include <optional>

// Proxy of one GeoClue2 Location object; all its properties are read-only.
class OrgFreedesktopGeoClue2LocationInterface : public ZDBusAbstractInterface
{
    Z_OBJECT
public:
    static const char *staticInterfaceName() { return "org.freedesktop.GeoClue2.Location"; }

    OrgFreedesktopGeoClue2LocationInterface(const ZString &service, const ZString &path,
                                            const ZDBusConnection &connection,
                                            ZObject *parent = nullptr);
    ~OrgFreedesktopGeoClue2LocationInterface() override;

    // Each read is one synchronous call; 0.0, (0, 0) or "" when it fails.
    double latitude() const;
    double longitude() const;
    double altitude() const;
    double accuracy() const;
    double speed() const;
    double heading() const;
    Timestamp timestamp() const;
    ZString description() const;

    // The same reads for a caller that must not take a failure for a value:
    // empty when the service gave no value (an error or no reply) or one that
    // does not convert; lastError() then says why.
    std::optional<double> readNumber(const char *property) const;
    std::optional<Timestamp> readTimestamp() const;
};
