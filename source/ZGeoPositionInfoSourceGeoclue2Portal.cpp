// What the source does with a position that the location portal sends: the
// same as with one from a GeoClue2 Location object.
#include "ZGeoPositionInfoSourceGeoclue2.h"

#include "LocationRecord.h"
#include "PortalLifecycle.h"

#include <zu/core/ZDebug.h>
#include <zu/core/ZPointer.h>
#include <zu/core/ZTimer.h>

void ZGeoPositionInfoSourceGeoclue2::onPortalPosition(const LocationRecord &record)
{
    if (requestTimer->isActive())
        requestTimer->stop();
    lastPosition = record.position;
    satelliteFix = record.satelliteFix;
    positionReceived = true;
    const ZPointer<ZGeoPositionInfoSourceGeoclue2> alive(this);
    positionUpdated.emit(lastPosition);
    if (!alive)
        return;
    zCDebug(logCategory()) << "New position:" << lastPosition;
    deactivateClient();
}
