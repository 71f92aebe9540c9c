/*
 * Decides between the two roads, letting the environment override the sandbox marker, and builds
 * the chosen one for its owner.
 */
#include "RoadChoice.h"

#include "LogCategory.h"
#include "PortalRoad.h"
#include "SystemRoad.h"

#include <zu/core/ZDebug.h>
#include <zu/core/ZEnvironment.h>

#include <unistd.h>

namespace {

constexpr const char *SandboxMarker = "/.flatpak-info";

} // namespace

bool isPortalRoadChosen()
{
    const ZString forced = zEnvironmentVariable("ZU_GEOCLUE_PORTAL");
    if (forced == ZString("1") || forced == ZString("0")) {
        zCDebug(logCategory()) << "ZU_GEOCLUE_PORTAL chooses the road:" << forced;
        return forced == ZString("1");
    }
    // Unset or empty falls through silently; "true", say, is warned about and then the marker
    // decides.
    if (!forced.isEmpty())
        zCWarning(logCategory()) << "ZU_GEOCLUE_PORTAL is neither 1 nor 0, ignored:" << forced;
    // Tests existence only, so the marker's contents never matter.
    return ::access(SandboxMarker, F_OK) == 0;
}

std::unique_ptr<PositionRoad> makeRoad(RoadOwner &owner)
{
    if (isPortalRoadChosen())
        return std::make_unique<PortalRoad>(owner);
    return std::make_unique<SystemRoad>(owner);
}
