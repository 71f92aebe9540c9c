#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "sdbus/BusValue.h"

namespace geosim {

// The properties of one Location object, in the order of the interface.
enum class LocationField
{
    Latitude,
    Longitude,
    Accuracy,
    Altitude,
    Speed,
    Heading,
    Description,
    Timestamp,
    Count
};

inline constexpr double unknownAltitude = -1.7976931348623157e+308;
inline constexpr double unknownSpeed = -1.0;

// One position as served on a Location object: every property with the bus
// type it is served in.
class Fix
{
public:
    static constexpr std::size_t fieldCount = static_cast<std::size_t>(LocationField::Count);

    // All properties unknown: coordinates and accuracy 0, altitude, speed and
    // heading as the service's "unknown" values, no description, time (0, 0).
    Fix();
    static Fix at(double latitude, double longitude, std::optional<double> altitude,
                  double accuracy, Timestamp time);

    static std::string_view fieldName(std::size_t index);
    static std::optional<std::size_t> fieldIndex(std::string_view name);

    const BusValue &field(LocationField which) const { return m_fields[index(which)]; }
    const BusValue &field(std::size_t which) const { return m_fields[which]; }
    void set(LocationField which, BusValue value) { m_fields[index(which)] = std::move(value); }
    void set(std::size_t which, BusValue value) { m_fields[which] = std::move(value); }

    // Coordinates and time used for thresholds, when the values are numbers.
    std::optional<double> latitude() const { return field(LocationField::Latitude).number(); }
    std::optional<double> longitude() const { return field(LocationField::Longitude).number(); }
    std::optional<Timestamp> timestamp() const;
    // How many seconds of the time stamps pass in a second of the service's
    // own time: a replay's --speed, 1 for every other fix. Thresholds count
    // time as the application lives it, so that a track replayed 20 times
    // faster still gives a client one fix per TimeThreshold.
    double timeScale() const { return m_timeScale; }
    void setTimeScale(double scale) { m_timeScale = scale; }

private:
    static constexpr std::size_t index(LocationField which)
    {
        return static_cast<std::size_t>(which);
    }
    std::array<BusValue, fieldCount> m_fields;
    double m_timeScale = 1.0;
};

// Great-circle distance in metres, as the real service computes it (haversine on
// a sphere of 6372.795 km): speeds derived and thresholds kept agree with it.
double distanceMetres(double latitude1, double longitude1, double latitude2, double longitude2);

// The current wall-clock time as a GeoClue2 time stamp.
Timestamp currentTimestamp();

} // namespace geosim
