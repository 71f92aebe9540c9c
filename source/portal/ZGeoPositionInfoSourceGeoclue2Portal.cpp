// What the source does with a position that the location portal sends: the
// same as with one from a GeoClue2 Location object.
#include "ZGeoPositionInfoSourceGeoclue2.h"

#include "LocationRecord.h"
#include "PortalLifecycle.h"

void ZGeoPositionInfoSourceGeoclue2::onPortalPosition(const LocationRecord &record)
{
    if (handOn(record))
        deactivateClient();
}
