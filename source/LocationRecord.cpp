#include "LocationRecord.h"

#include "ZGeoPositionInfoSourceGeoclue2.h"

#include <bus/OrgFreedesktopGeoClue2LocationInterface.h>

#include <zu/core/ZDateTime.h>
#include <zu/core/ZDebug.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// The range of altitudes that a location service can mean: below the deepest
// place people reach (the Dead Sea shore is at about -430 m), up to the edge
// of space. Values outside are no altitude, among them the service's marker
// for an unknown one, the lowest double.
constexpr double LowestAltitude = -15000.0;
constexpr double HighestAltitude = 100000.0;
// Faster than anything a location service serves (an airliner makes about
// 250 m/s): a speed above it is a wrong value, not a fast fix.
constexpr double FastestSpeed = 2000.0;

bool isPlausibleAltitude(double altitude)
{
    return altitude > LowestAltitude && altitude <= HighestAltitude; // false for NaN
}

bool isPlausibleAccuracy(double accuracy)
{
    // GeoClue2 sends -1 for "not known" (an NMEA fix without HDOP).
    return std::isfinite(accuracy) && accuracy >= 0.0;
}

bool isPlausibleSpeed(double speed)
{
    return speed >= 0.0 && speed <= FastestSpeed; // false for NaN too
}

// A heading in degrees clockwise from north, 0 to 360; 360 is north, 0.
std::optional<double> plausibleHeading(double heading)
{
    if (!(heading >= 0.0 && heading <= 360.0))
        return std::nullopt;
    return heading == 360.0 ? 0.0 : heading;
}

// True only for an accuracy of exactly zero (either sign): the relative
// comparison with 0.0 that a fuzzy compare would make.
bool isZeroAccuracy(double accuracy)
{
    return std::fabs(accuracy) * 1e12 <= std::min(std::fabs(accuracy), 0.0);
}

// (0, 0) stands for a missing time stamp, and so do seconds that no signed
// count can hold: taken as they are, they would wrap to before 1970.
ZDateTime dateTimeOf(const Timestamp &stamp)
{
    constexpr auto MaxSeconds = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if ((stamp.seconds == 0 && stamp.microseconds == 0) || stamp.seconds > MaxSeconds)
        return ZDateTime::currentDateTime();
    return ZDateTime::fromSecsSinceEpoch(static_cast<int64_t>(stamp.seconds), Zu::LocalTime, 0)
        .addMSecs(static_cast<int64_t>(stamp.microseconds / 1000));
}

// The properties of a position, in the order they are read. They are sent
// all at once and their replies awaited together: seven round trips that
// overlap instead of following one another.
enum PositionProperty
{
    Latitude,
    Longitude,
    Altitude,
    TimestampProperty,
    Accuracy,
    Speed,
    Heading,
    PropertyCount
};
constexpr const char *PositionPropertyNames[PropertyCount] = {
    "Latitude", "Longitude", "Altitude", "Timestamp", "Accuracy", "Speed", "Heading"};

// What the reads gave, each in its declared type. Any numeric bus type
// converts to double; a boolean does not (the binding converts a bus boolean
// to nothing but bool: true as 1.0 would be a latitude), and neither does
// anything else.
struct PositionReads
{
    std::vector<ZVariant> values;
    std::vector<ZDBusError> errors;

    std::optional<double> number(PositionProperty property) const
    {
        const ZVariant &value = values[property];
        if (!value.isValid())
            return std::nullopt;
        return value.value<double>();
    }
};

void logUnreadable(const ZDBusError &failure)
{
    zCCritical(logCategory()) << "Unable to read the location object:" << failure.name()
                              << failure.message();
}

} // namespace

std::optional<LocationRecord>
readLocationRecord(const OrgFreedesktopGeoClue2LocationInterface &location)
{
    PositionReads reads;
    reads.values = location.internalPropGetAll(PositionPropertyNames, &reads.errors);
    const std::optional<double> latitude = reads.number(Latitude);
    const std::optional<double> longitude = reads.number(Longitude);
    if (!latitude || !longitude) {
        logUnreadable(reads.errors[latitude ? Longitude : Latitude]);
        return std::nullopt;
    }
    ZGeoCoordinate coordinate(*latitude, *longitude);
    if (!coordinate.isValid()) {
        zCCritical(logCategory()) << "Location with an invalid coordinate:" << *latitude
                                  << *longitude;
        return std::nullopt;
    }
    const std::optional<double> altitude = reads.number(Altitude);
    if (altitude && isPlausibleAltitude(*altitude))
        coordinate.setAltitude(*altitude);

    // A failed read is a missing time stamp, as (0, 0) is.
    const ZVariant &stampValue = reads.values[TimestampProperty];
    const Timestamp stamp = stampValue.isValid() ? stampValue.value<Timestamp>() : Timestamp{};
    const ZDateTime timestamp = dateTimeOf(stamp);
    if (!timestamp.isValid()) {
        zCCritical(logCategory()) << "Location with an invalid timestamp:"
                                  << static_cast<unsigned long long>(stamp.seconds)
                                  << static_cast<unsigned long long>(stamp.microseconds);
        return std::nullopt;
    }

    // A new record: no attribute of the previous position survives, and a
    // value the service did not give, or one that cannot be true, is left out
    // as unknown rather than passed on.
    LocationRecord record{ZGeoPositionInfo(coordinate, timestamp), false};
    const std::optional<double> accuracy = reads.number(Accuracy);
    if (accuracy && isPlausibleAccuracy(*accuracy)) {
        record.satelliteFix = isZeroAccuracy(*accuracy);
        record.position.setAttribute(ZGeoPositionInfo::HorizontalAccuracy, *accuracy);
    }
    const std::optional<double> speed = reads.number(Speed);
    if (speed && isPlausibleSpeed(*speed))
        record.position.setAttribute(ZGeoPositionInfo::GroundSpeed, *speed);
    const std::optional<double> rawHeading = reads.number(Heading);
    if (const std::optional<double> heading =
            rawHeading ? plausibleHeading(*rawHeading) : std::nullopt)
        record.position.setAttribute(ZGeoPositionInfo::Direction, *heading);
    return record;
}
