#pragma once

// What the source needs to know of the GeoClue2 service, in one place for both
// halves of the source (the public operations and the client road): its bus
// name, the Manager's path, the accuracy levels it publishes, and the source's
// default wait for a single update.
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

// A single update whose request gives no timeout waits this long (ms).
inline constexpr int DefaultSingleUpdateTimeout = 120000;

} // namespace GeoClue
