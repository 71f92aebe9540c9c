#pragma once

#include <memory>

class PositionRoad;
class RoadOwner;

// Whether the source takes its positions from the desktop's location portal
// on the session bus rather than from GeoClue2 on the system bus: inside a
// sandbox (a Flatpak one has /.flatpak-info, as the portal itself decides),
// or as ZU_GEOCLUE_PORTAL says ("1" the portal, "0" the system service).
bool isPortalRoadChosen();

// The road of a new source, chosen once: only the chosen road's bus is ever
// touched.
std::unique_ptr<PositionRoad> makeRoad(RoadOwner &owner);
