#pragma once

#include <zu/core/ZObject.h>
#include <zu/positioning/ZGeoPositionInfoSourceFactory.h>

// The plug-in's root object: the factory of GeoClue2 position sources. The host
// reaches its factory part by a cast by name with the interface identifier.
class ZGeoPositionInfoSourceFactoryGeoclue2 : public ZObject, public ZGeoPositionInfoSourceFactory
{
    Z_OBJECT
public:
    ZGeoPositionInfoSourceFactoryGeoclue2() = default;
    ~ZGeoPositionInfoSourceFactoryGeoclue2() override = default;

    // Every call makes a new, independent source owned by `parent` (or by the
    // caller when there is none); the factory keeps no reference to it.
    ZGeoPositionInfoSource *createPositionSource(ZObject *parent) override;
    // This plug-in offers neither; the metadata says so too.
    ZGeoSatelliteInfoSource *createSatelliteSource(ZObject *parent) override;
    ZGeoAreaMonitorSource *createAreaMonitor(ZObject *parent) override;
};
