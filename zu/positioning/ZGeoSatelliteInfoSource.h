#pragma once

/// \file
/// The base of satellite sources that a position plug-in's factory may make
/// (the GeoClue2 plug-in makes none). A ZObject owned by its parent. Thread: use it on the thread
/// that made it; nothing in it is locked.

#include <zu/core/ZExport.h>
#include <zu/core/ZObject.h>

/// Satellite information sources; no plug-in of this project offers one.
class ZU_POSITIONING_EXPORT ZGeoSatelliteInfoSource : public ZObject
{
public:
    /// A source owned by `parent`, as ZObject's constructor makes it.
    using ZObject::ZObject;
    /// Deletes the children, as every ZObject does.
    ~ZGeoSatelliteInfoSource() override;
};
