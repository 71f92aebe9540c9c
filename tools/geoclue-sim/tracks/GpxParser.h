#pragma once

#include <string>
#include <string_view>

#include "tracks/TrackPoint.h"

namespace geosim {

// The namespace of zu-position's track point extension (speed, course and
// accuracy of each point; see tools/zu-position/GpxWriter.h).
inline constexpr const char *positionExtensionNamespace =
    "https://zuframework.io/xmlns/gpx/position/1";

// The points of a GPX 1.0/1.1 file (lat and lon attributes, ele, time, hdop,
// GPX 1.0's speed and course, and the speed, course and accuracy of
// zu-position's extension). The track points (trkpt) when the file has any,
// else its route points (rtept), else its waypoints (wpt), in file order: a
// file that holds a track and the waypoints along it replays the track.
class GpxParser
{
public:
    // `name` is the file's name in messages. The content is parsed in place,
    // and left changed.
    static Track parse(std::string &content, const std::string &name, std::string &error);
};

} // namespace geosim
