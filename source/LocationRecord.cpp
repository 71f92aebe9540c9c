#include "LocationRecord.h"

#include "ZGeoPositionInfoSourceGeoclue2.h"

#include <bus/OrgFreedesktopGeoClue2LocationInterface.h>

#include <zu/core/ZDateTime.h>
#include <zu/core/ZDebug.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Below the deepest place people reach (and far below the Dead Sea shore, at
// about -430 m): lower values are no altitude, among them the service's marker
// for an unknown one, the lowest double.
constexpr double LowestAltitude = -15000.0;

bool isPlausibleAltitude(double altitude)
{
    return std::isfinite(altitude) && altitude > LowestAltitude;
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

void logUnreadable(const OrgFreedesktopGeoClue2LocationInterface &location)
{
    const ZDBusError failure = location.lastError();
    zCCritical(logCategory()) << "Unable to read the location object:" << failure.name()
                              << failure.message();
}

} // namespace

std::optional<LocationRecord>
readLocationRecord(const OrgFreedesktopGeoClue2LocationInterface &location)
{
    const std::optional<double> latitude = location.readNumber("Latitude");
    const std::optional<double> longitude =
        latitude ? location.readNumber("Longitude") : std::nullopt;
    if (!latitude || !longitude) {
        logUnreadable(location);
        return std::nullopt;
    }
    ZGeoCoordinate coordinate(*latitude, *longitude);
    if (!coordinate.isValid()) {
        zCCritical(logCategory()) << "Location with an invalid coordinate:" << *latitude
                                  << *longitude;
        return std::nullopt;
    }
    const std::optional<double> altitude = location.readNumber("Altitude");
    if (altitude && isPlausibleAltitude(*altitude))
        coordinate.setAltitude(*altitude);

    // A failed read is a missing time stamp, as (0, 0) is.
    const Timestamp stamp = location.readTimestamp().value_or(Timestamp{});
    const ZDateTime timestamp = dateTimeOf(stamp);
    if (!timestamp.isValid()) {
        zCCritical(logCategory()) << "Location with an invalid timestamp:"
                                  << static_cast<unsigned long long>(stamp.seconds)
                                  << static_cast<unsigned long long>(stamp.microseconds);
        return std::nullopt;
    }

    // A new record: no attribute of the previous position survives, and a
    // value the service did not give is left out rather than made up.
    LocationRecord record{ZGeoPositionInfo(coordinate, timestamp), false};
    if (const std::optional<double> accuracy = location.readNumber("Accuracy")) {
        record.satelliteFix = isZeroAccuracy(*accuracy);
        record.position.setAttribute(ZGeoPositionInfo::HorizontalAccuracy, *accuracy);
    }
    const std::optional<double> speed = location.readNumber("Speed");
    if (speed && *speed >= 0.0)
        record.position.setAttribute(ZGeoPositionInfo::GroundSpeed, *speed);
    const std::optional<double> heading = location.readNumber("Heading");
    if (heading && *heading >= 0.0)
        record.position.setAttribute(ZGeoPositionInfo::Direction, *heading);
    return record;
}
