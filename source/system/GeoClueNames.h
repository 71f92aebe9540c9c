#pragma once

// What the system road needs to know of the GeoClue2 service: its bus name,
// the Manager's path and the accuracy levels it publishes.
#include <cstdint>

namespace GeoClue {

inline constexpr const char *ServiceName = "org.freedesktop.GeoClue2";
inline constexpr const char *ManagerPath = "/org/freedesktop/GeoClue2/Manager";

// The accuracy levels, unsigned 32-bit, as the service publishes them.
inline constexpr uint32_t AccuracyNone = 0;
inline constexpr uint32_t AccuracyCountry = 1;
inline constexpr uint32_t AccuracyCity = 4;
inline constexpr uint32_t AccuracyNeighborhood = 5;
inline constexpr uint32_t AccuracyStreet = 6;
inline constexpr uint32_t AccuracyExact = 8;

} // namespace GeoClue
