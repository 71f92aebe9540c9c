/*
 * Declares a proxy that adds no accessors to its base class, so a position's values are read by
 * property name, for example readProperty<double>(proxy, "Latitude").
 */
#pragma once

#include "Timestamp.h"

#include <zu/dbus/ZDBusAbstractInterface.h>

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
};
