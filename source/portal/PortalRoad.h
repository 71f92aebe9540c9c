#pragma once

#include "PortalLifecycle.h"
#include "PositionRoad.h"

// The road by the desktop's location portal on the session bus, from inside
// a sandbox: the source's session life cycle, and nothing of the system bus.
class PortalRoad : public PositionRoad
{
public:
    // The portal's recovery waits on `clock` (the event loop's without one).
    explicit PortalRoad(RoadOwner &owner, ServiceRecovery::Clock *clock = nullptr);

    void activate() override;
    void settle() override;
    // A session takes the settings when it is made; the portal has no way to
    // change them later.
    void applySettings() override {}
    void answerWithCurrentLocation() override;
    ZGeoPositionInfoSource::PositioningMethods supportedMethods() override;

    PortalLifecycle &lifecycle() { return m_lifecycle; }

private:
    RoadOwner &m_owner;
    PortalLifecycle m_lifecycle;
};
