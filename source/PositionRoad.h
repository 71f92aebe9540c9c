#pragma once

#include <zu/positioning/ZGeoPositionInfoSource.h>

// The one road by which a source gets its positions, chosen when the source
// is made (see makeRoad()): GeoClue2 on the system bus (SystemRoad) or the
// desktop's location portal on the session bus (PortalRoad). The road talks
// back through its RoadOwner.
class PositionRoad
{
public:
    virtual ~PositionRoad() = default;

    // The application asked for positions: a failure raised earlier no longer
    // holds the road back.
    virtual void activate() = 0;
    // What the owner wants may have changed: the road moves towards it.
    virtual void settle() = 0;
    // The update interval or the preferred methods changed.
    virtual void applySettings() = 0;
    // A single request while continuous updates run: the current location,
    // handed on at once if the road holds one (also when it was handed on
    // before: the application asked for it).
    virtual void answerWithCurrentLocation() = 0;
    virtual ZGeoPositionInfoSource::PositioningMethods supportedMethods() = 0;
};
