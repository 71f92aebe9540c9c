#pragma once

#include <zu/core/ZObject.h>

// Area monitors; no plug-in of this project offers one.
class ZGeoAreaMonitorSource : public ZObject
{
public:
    using ZObject::ZObject;
    ~ZGeoAreaMonitorSource() override;
};
