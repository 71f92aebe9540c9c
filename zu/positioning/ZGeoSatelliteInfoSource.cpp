#include <zu/positioning/ZGeoSatelliteInfoSource.h>

// Out of line, so that the class's vtable lives in this library.
ZGeoSatelliteInfoSource::~ZGeoSatelliteInfoSource() = default;
