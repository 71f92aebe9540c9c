#pragma once

/// \file
/// The interface a position plug-in's root object implements to make sources;
/// what it makes belongs to the parent given. Used on the thread that loaded
/// the plug-in.
#include <zu/core/ZExport.h>
#include <zu/core/ZVersion.h>

class ZObject;
class ZGeoPositionInfoSource;
class ZGeoSatelliteInfoSource;
class ZGeoAreaMonitorSource;

/// The identifier of the factory interface, for this major version; a plug-in's
/// metadata names it, and the loader casts the root object by it.
#define ZGeoPositionInfoSourceFactory_iid                                                          \
    "io.zuframework.zu.position.sourcefactory/" ZU_VERSION_MAJOR_STR ".0"

/// The interface that a position plug-in's root object offers; reached by a cast
/// by name with ZGeoPositionInfoSourceFactory_iid. Applications do not call it:
/// ZGeoPositionInfoSource::createSource() does. Used on the thread that loaded
/// the plug-in; what it makes belongs to the parent given.
class ZU_POSITIONING_EXPORT ZGeoPositionInfoSourceFactory
{
public:
    /// The root object goes with the process; nothing is unloaded.
    virtual ~ZGeoPositionInfoSourceFactory();
    /// A new position source owned by `parent`; null when the plug-in cannot make
    /// one.
    virtual ZGeoPositionInfoSource *createPositionSource(ZObject *parent) = 0;
    /// A new satellite source owned by `parent`; null when the plug-in offers none.
    virtual ZGeoSatelliteInfoSource *createSatelliteSource(ZObject *parent) = 0;
    /// A new area monitor owned by `parent`; null when the plug-in offers none.
    virtual ZGeoAreaMonitorSource *createAreaMonitor(ZObject *parent) = 0;
};
