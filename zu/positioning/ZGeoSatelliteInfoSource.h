#pragma once

#include <zu/core/ZExport.h>
#include <zu/core/ZObject.h>

// Satellite information sources; no plug-in of this project offers one.
class ZU_POSITIONING_EXPORT ZGeoSatelliteInfoSource : public ZObject
{
public:
    using ZObject::ZObject;
    ~ZGeoSatelliteInfoSource() override;
};
