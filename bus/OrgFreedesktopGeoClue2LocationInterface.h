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

    // Each read is one synchronous call, empty when the service gave no value
    // (an error or no reply; lastError() then says why) or one that does not
    // convert (a boolean is never a number).
    std::optional<double> readNumber(const char *property) const;
    std::optional<Timestamp> readTimestamp() const;
};
