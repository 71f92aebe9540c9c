#pragma once

#include <string>

#include "TrackPoint.h"

namespace geosim {

// GPX 1.0/1.1 track points (trkpt: lat and lon attributes, ele, time, hdop).
class GpxParser
{
public:
    static Track parseFile(const std::string &fileName, std::string &error);
};

} // namespace geosim
