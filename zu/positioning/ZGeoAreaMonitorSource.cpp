#include <zu/positioning/ZGeoAreaMonitorSource.h>

// Out of line, so that the class's vtable lives in this library.
ZGeoAreaMonitorSource::~ZGeoAreaMonitorSource() = default;
