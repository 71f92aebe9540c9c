#include <zu/positioning/ZGeoPositionInfoSourceFactory.h>

// Out of line, so that the interface's vtable lives in this library.
ZGeoPositionInfoSourceFactory::~ZGeoPositionInfoSourceFactory() = default;
