#pragma once

#include <string>

#include "TrackPoint.h"

namespace geosim {

// The namespace of zu-position's track point extension (speed, course and
// accuracy of each point; see tools/zu-position/GpxWriter.h).
inline constexpr const char *positionExtensionNamespace =
    "https://zuframework.io/xmlns/gpx/position/1";

// GPX 1.0/1.1 track points (trkpt: lat and lon attributes, ele, time, hdop,
// and the speed, course and accuracy of zu-position's extension).
class GpxParser
{
public:
    static Track parseFile(const std::string &fileName, std::string &error);
};

} // namespace geosim
