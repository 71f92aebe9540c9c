#pragma once

#include <optional>
#include <vector>

#include "sdbus/BusValue.h"

namespace geosim {

// One point of a recorded track.
struct TrackPoint
{
    double latitude = 0;
    double longitude = 0;
    std::optional<double> altitude;
    std::optional<double> speed;   // m/s
    std::optional<double> heading; // degrees from north
    std::optional<double> hdop;
    std::optional<Timestamp> time; // absolute time, when the file gives a date
    std::optional<double> clock;   // seconds on the file's clock, for the replay's pace
    double offsetSeconds = 0;      // since the first point

    // Horizontal accuracy in metres, where the file records it.
    std::optional<double> accuracy;
};

using Track = std::vector<TrackPoint>;

} // namespace geosim
