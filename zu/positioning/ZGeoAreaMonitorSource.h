#pragma once

/// \file
/// The base of area monitors that a position plug-in's factory may make
/// (this plug-in makes none). A ZObject owned by its parent. Thread: use it on the thread that made
/// it; nothing in it is locked.

#include <zu/core/ZExport.h>
#include <zu/core/ZObject.h>

/// Area monitors; no plug-in of this project offers one.
class ZU_POSITIONING_EXPORT ZGeoAreaMonitorSource : public ZObject
{
public:
    using ZObject::ZObject;
    ~ZGeoAreaMonitorSource() override;
};
