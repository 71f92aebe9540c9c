#pragma once

#include <optional>
#include <string_view>

#include "sdbus/BusValue.h"

namespace geosim {

// "YYYY-MM-DDTHH:MM:SS[.fff][Z|±HH:MM]" (as in GPX) as a time stamp.
std::optional<Timestamp> parseIsoTime(std::string_view text);
// Seconds since the epoch with fractions.
double toSeconds(const Timestamp &time);
Timestamp fromSeconds(double seconds);

} // namespace geosim
