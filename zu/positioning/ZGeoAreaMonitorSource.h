#pragma once

#include <zu/core/ZExport.h>
#include <zu/core/ZObject.h>

// Area monitors; no plug-in of this project offers one.
class ZU_POSITIONING_EXPORT ZGeoAreaMonitorSource : public ZObject
{
public:
    using ZObject::ZObject;
    ~ZGeoAreaMonitorSource() override;
};
