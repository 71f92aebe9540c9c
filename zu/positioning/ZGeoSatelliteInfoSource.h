#pragma once

#include <zu/core/ZObject.h>

// Satellite information sources; no plug-in of this project offers one.
class ZGeoSatelliteInfoSource : public ZObject
{
public:
    using ZObject::ZObject;
    ~ZGeoSatelliteInfoSource() override;
};
