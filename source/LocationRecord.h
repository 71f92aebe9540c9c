#pragma once

#include <zu/positioning/ZGeoPositionInfo.h>

#include <optional>

class LocationValues;
class OrgFreedesktopGeoClue2LocationInterface;

// What one GeoClue2 Location object gives the source: a position record and
// whether it counts as satellite-grade.
struct LocationRecord
{
    ZGeoPositionInfo position;
    bool satelliteFix = false;
};

// Reads the Location's properties, all seven sent at once and their replies
// awaited together, in the order Latitude, Longitude, Altitude, Timestamp,
// Accuracy, Speed, Heading. Empty when the object cannot be read (its
// coordinate) or makes no sense (a coordinate outside its range, a boolean for
// a coordinate); the reason is logged as critical. A time stamp that is
// missing, cannot be read or cannot be represented (past the year 9999) is the
// arrival time. A failed read of any other property, or a value that cannot
// be true (a negative or infinite accuracy, a speed above 2000 m/s, a heading
// outside 0 to 360 degrees, an altitude outside -15 km to 100 km, a boolean),
// leaves that part out as unknown.
std::optional<LocationRecord>
readLocationRecord(const OrgFreedesktopGeoClue2LocationInterface &location);
// The same from values of another origin (the location portal's vardict),
// read in the same order and by the same rules.
std::optional<LocationRecord> readLocationRecord(const LocationValues &values);
