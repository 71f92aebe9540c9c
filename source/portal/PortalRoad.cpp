#include "PortalRoad.h"

#include "RoadOwner.h"

PortalRoad::PortalRoad(RoadOwner &owner, ServiceRecovery::Clock *clock)
    : m_owner(owner), m_lifecycle(owner, clock)
{}

void PortalRoad::activate()
{
    m_lifecycle.activate();
}

void PortalRoad::settle()
{
    m_lifecycle.settle();
}

// The session's latest position is where the device is now: the portal sends
// a new one only when it moves or the time threshold passes.
void PortalRoad::answerWithCurrentLocation()
{
    if (m_lifecycle.state() != PortalLifecycle::State::Started || !m_lifecycle.latestRecord())
        return;
    const LocationRecord record = *m_lifecycle.latestRecord();
    if (m_owner.handOn(record))
        m_lifecycle.settle();
}

ZGeoPositionInfoSource::PositioningMethods PortalRoad::supportedMethods()
{
    return m_lifecycle.isPortalReachable() ? ZGeoPositionInfoSource::AllPositioningMethods
                                           : ZGeoPositionInfoSource::NoPositioningMethods;
}
