#pragma once

// The interface a position plug-in's root object implements to make sources;
// what it makes belongs to the parent given. Used on the thread that loaded
// the plug-in.
#include <zu/core/ZExport.h>
#include <zu/core/ZVersion.h>

class ZObject;
class ZGeoPositionInfoSource;
class ZGeoSatelliteInfoSource;
class ZGeoAreaMonitorSource;

#define ZGeoPositionInfoSourceFactory_iid                                                          \
    "io.zuframework.zu.position.sourcefactory/" ZU_VERSION_MAJOR_STR ".0"

// The interface that a position plug-in's root object offers; reached by a
// cast by name with ZGeoPositionInfoSourceFactory_iid.
class ZU_POSITIONING_EXPORT ZGeoPositionInfoSourceFactory
{
public:
    virtual ~ZGeoPositionInfoSourceFactory();
    virtual ZGeoPositionInfoSource *createPositionSource(ZObject *parent) = 0;
    virtual ZGeoSatelliteInfoSource *createSatelliteSource(ZObject *parent) = 0;
    virtual ZGeoAreaMonitorSource *createAreaMonitor(ZObject *parent) = 0;
};
