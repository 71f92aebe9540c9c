#pragma once

#include "Advice.h"
#include "ClientRoad.h"
#include "LogCapture.h"
#include "Options.h"

#include <optional>
#include <string>

// The reasons why no position comes on the plug-in's other road: from inside
// a sandbox, through the desktop's location portal on the session bus. The
// plug-in takes that road by the same rule as is read here.
namespace PortalAdvice {

// Whether the plug-in takes the portal's road: ZU_GEOCLUE_PORTAL ("1" or
// "0") says so, else a sandbox (/.flatpak-info) does.
bool isPortalRoad();

// The --verbose line that says which road the plug-in takes.
std::string roadLine();

// Why no position has come yet, by how far the session came (the source
// reports its session as it reports a client).
std::string whyNoPosition(ClientRoad::Stage stage);

// Why the session bus is not there to ask, when it is not.
std::optional<std::string> busProblem(const Options &options);

// The source's error when its cause is one of the portal's: "no-bus",
// "no-portal", "refused-by-user", "no-answer"; decided from the source's
// report, with the plug-in's last problem record shown under --verbose.
std::optional<Advice::Diagnosis> failureReason(const Options &options, const LogCapture &log);

} // namespace PortalAdvice
