#include "LocationRecord.h"

#include "GeoClueLocationValues.h"
#include "ZGeoPositionInfoSourceGeoclue2.h"

#include <bus/OrgFreedesktopGeoClue2LocationInterface.h>

#include <zu/core/ZDateTime.h>
#include <zu/core/ZDebug.h>

#include <algorithm>
#include <cmath>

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

// A heading in degrees clockwise from north, 0 to 360 (both north), passed
// on as the service gave it.
std::optional<double> plausibleHeading(double heading)
{
    if (!(heading >= 0.0 && heading <= 360.0))
        return std::nullopt;
    return heading;
}

// True only for an accuracy of exactly zero (either sign): the relative
// comparison with 0.0 that a fuzzy compare would make.
bool isZeroAccuracy(double accuracy)
{
    return std::fabs(accuracy) * 1e12 <= std::min(std::fabs(accuracy), 0.0);
}

// (0, 0) stands for a missing time stamp, and so does one that no date-time
// can hold (past the year 9999, or beyond any signed count): the arrival time
// stands in for each alike, and the position is kept.
ZDateTime dateTimeOf(const Timestamp &stamp)
{
    constexpr auto Latest = static_cast<uint64_t>(ZDateTime::MaxMSecs);
    if ((stamp.seconds == 0 && stamp.microseconds == 0) || stamp.seconds > Latest / 1000 ||
        stamp.microseconds / 1000 > Latest)
        return ZDateTime::currentDateTime();
    const ZDateTime time =
        ZDateTime::fromSecsSinceEpoch(static_cast<int64_t>(stamp.seconds), Zu::LocalTime, 0)
            .addMSecs(static_cast<int64_t>(stamp.microseconds / 1000));
    return time.isValid() ? time : ZDateTime::currentDateTime();
}

// One number, with the reason in `failure` when there is none. Any numeric
// bus type converts to double; a boolean does not (true as 1.0 would be a
// latitude), and neither does anything else.
std::optional<double> readNumber(const LocationValues &values, const char *name,
                                 ZDBusError &failure)
{
    const std::optional<double> number = values.number(name);
    if (!number)
        failure = values.lastError();
    return number;
}

std::optional<double> readNumber(const LocationValues &values, const char *name)
{
    return values.number(name);
}

void logUnreadable(const ZDBusError &failure)
{
    zCCritical(logCategory()) << "Unable to read the location object:" << failure.name()
                              << failure.message();
}

} // namespace

std::optional<LocationRecord>
readLocationRecord(const OrgFreedesktopGeoClue2LocationInterface &location)
{
    return readLocationRecord(GeoClueLocationValues(location));
}

std::optional<LocationRecord> readLocationRecord(const LocationValues &location)
{
    ZDBusError failure;
    const std::optional<double> latitude = readNumber(location, "Latitude", failure);
    const std::optional<double> longitude =
        latitude ? readNumber(location, "Longitude", failure) : std::nullopt;
    if (!latitude || !longitude) {
        logUnreadable(failure);
        return std::nullopt;
    }
    ZGeoCoordinate coordinate(*latitude, *longitude);
    if (!coordinate.isValid()) {
        zCCritical(logCategory()) << "Location with an invalid coordinate:" << *latitude
                                  << *longitude;
        return std::nullopt;
    }
    const std::optional<double> altitude = readNumber(location, "Altitude");
    if (altitude && isPlausibleAltitude(*altitude))
        coordinate.setAltitude(*altitude);

    // A failed read is a missing time stamp, as (0, 0) is.
    const Timestamp stamp = location.timestamp().value_or(Timestamp{});
    const ZDateTime timestamp = dateTimeOf(stamp);
    if (!timestamp.isValid()) { // only a clock that cannot be read gives no time now
        zCCritical(logCategory()) << "Location with an invalid timestamp:"
                                  << static_cast<unsigned long long>(stamp.seconds)
                                  << static_cast<unsigned long long>(stamp.microseconds);
        return std::nullopt;
    }

    // A new record: no attribute of the previous position survives, and a
    // value the service did not give, or one that cannot be true, is left out
    // as unknown rather than passed on.
    LocationRecord record{ZGeoPositionInfo(coordinate, timestamp), false};
    const std::optional<double> accuracy = readNumber(location, "Accuracy");
    if (accuracy && isPlausibleAccuracy(*accuracy)) {
        record.satelliteFix = isZeroAccuracy(*accuracy);
        record.position.setAttribute(ZGeoPositionInfo::HorizontalAccuracy, *accuracy);
    }
    const std::optional<double> speed = readNumber(location, "Speed");
    if (speed && isPlausibleSpeed(*speed))
        record.position.setAttribute(ZGeoPositionInfo::GroundSpeed, *speed);
    const std::optional<double> rawHeading = readNumber(location, "Heading");
    if (const std::optional<double> heading =
            rawHeading ? plausibleHeading(*rawHeading) : std::nullopt)
        record.position.setAttribute(ZGeoPositionInfo::Direction, *heading);
    return record;
}
