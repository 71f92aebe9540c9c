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
    if (m_requestTimer->isActive())
        m_requestTimer->stop();
    m_lastPosition = record.position;
    m_satelliteFix = record.satelliteFix;
    m_positionReceived = true;
    m_report.reach(ClientReport::Stage::Positioned);
    const ZPointer<ZGeoPositionInfoSourceGeoclue2> alive(this);
    positionUpdated.emit(m_lastPosition);
    if (!alive)
        return;
    zCDebug(logCategory()) << "New position:" << m_lastPosition;
    deactivateClient();
}
