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

// What is there decides: a portal that offers the Location interface serves
// positions of every kind (it does not say which sources the desktop has);
// without the interface, or without a portal, there are none.
ZGeoPositionInfoSource::PositioningMethods PortalRoad::supportedMethods()
{
    return m_lifecycle.isPortalReachable() && m_lifecycle.offersLocation()
               ? ZGeoPositionInfoSource::AllPositioningMethods
               : ZGeoPositionInfoSource::NoPositioningMethods;
}
