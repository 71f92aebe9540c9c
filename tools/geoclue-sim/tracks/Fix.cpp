/*
 * Builds complete sets of location properties and gives the time and distance helpers that go with
 * them. A Fix starts with every property unknown and is then filled by field, each value bringing
 * its own bus type. Names and fields are tied together by position in one table.
 */
#include "tracks/Fix.h"

#include <chrono>
#include <cmath>

namespace geosim {

namespace {
// Must follow the order of LocationField, as fieldName and fieldIndex use the position as the
// field's index.
constexpr std::array<std::string_view, Fix::fieldCount> fieldNames = {
    "Latitude", "Longitude", "Accuracy",    "Altitude",
    "Speed",    "Heading",   "Description", "Timestamp"};
}

// The heading shares the speed's unknown value, -1.
Fix::Fix()
{
    set(LocationField::Latitude, 0.0);
    set(LocationField::Longitude, 0.0);
    set(LocationField::Accuracy, 0.0);
    set(LocationField::Altitude, unknownAltitude);
    set(LocationField::Speed, unknownSpeed);
    set(LocationField::Heading, unknownSpeed);
    set(LocationField::Description, std::string());
    set(LocationField::Timestamp, Timestamp{});
}

Fix Fix::at(double latitude, double longitude, std::optional<double> altitude, double accuracy,
            Timestamp time)
{
    Fix fix;
    fix.set(LocationField::Latitude, latitude);
    fix.set(LocationField::Longitude, longitude);
    fix.set(LocationField::Accuracy, accuracy);
    // Without an altitude the constructor's unknown value stays, as it does for speed and heading.
    if (altitude)
        fix.set(LocationField::Altitude, *altitude);
    fix.set(LocationField::Timestamp, time);
    return fix;
}

std::string_view Fix::fieldName(std::size_t index)
{
    // Not range-checked: the index must be below fieldCount.
    return fieldNames[index];
}

std::optional<std::size_t> Fix::fieldIndex(std::string_view name)
{
    for (std::size_t i = 0; i < fieldCount; ++i) {
        if (fieldNames[i] == name)
            return i;
    }
    return std::nullopt;
}

std::optional<Timestamp> Fix::timestamp() const
{
    // get returns null when the field was set to another type, which counts as no time, just like
    // (0, 0).
    const auto *stamp = field(LocationField::Timestamp).get<Timestamp>();
    if (!stamp || (stamp->seconds == 0 && stamp->microseconds == 0))
        return std::nullopt;
    return *stamp;
}

double distanceMetres(double latitude1, double longitude1, double latitude2, double longitude2)
{
    // The service's own radius, so that speeds and thresholds agree with it.
    constexpr double earthRadius = 6372795.0;
    constexpr double toRadians = M_PI / 180.0;
    const double dLat = (latitude2 - latitude1) * toRadians;
    const double dLon = (longitude2 - longitude1) * toRadians;
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(latitude1 * toRadians) * std::cos(latitude2 * toRadians) *
                         std::sin(dLon / 2) * std::sin(dLon / 2);
    // Rounding can lift the root just above 1 for opposite points, where asin would give NaN. One
    // degree of latitude comes to about 111,226 m.
    return 2 * earthRadius * std::asin(std::min(1.0, std::sqrt(a)));
}

Timestamp currentTimestamp()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // Split into whole seconds and the rest: 1500000 becomes (1, 500000).
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    return Timestamp{static_cast<uint64_t>(micros / 1000000),
                     static_cast<uint64_t>(micros % 1000000)};
}

} // namespace geosim
