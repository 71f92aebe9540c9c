#pragma once

#include <zu/positioning/ZGeoPositionInfoSource.h>

class ClientReport;
struct LocationRecord;

// What a road (GeoClue2 on the system bus, or the location portal) asks of
// the source that owns it, and all it may ask. Handing on a position and
// raising an error emit the source's signals, whose receivers may delete the
// source and its road with it: a road checks that it is still alive after
// either.
class RoadOwner
{
public:
    // What the application asked for, as the road's service is told it.
    struct Settings
    {
        int updateInterval = 0; // ms
        ZGeoPositionInfoSource::PositioningMethods methods =
            ZGeoPositionInfoSource::NoPositioningMethods;
    };

    // Continuous updates run or a single request waits.
    virtual bool isPositionWanted() const = 0;
    virtual Settings settings() const = 0;
    // Keeps the position and emits it. False when the source was deleted
    // from inside the emission.
    virtual bool handOn(const LocationRecord &record) = 0;
    // How far the client came, for a program that reads the source's report.
    virtual ClientReport &report() = 0;
    virtual void raiseError(ZGeoPositionInfoSource::Error code) = 0;

protected:
    ~RoadOwner() = default;
};
