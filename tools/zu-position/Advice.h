#pragma once

#include "ClientRoad.h"
#include "LogCapture.h"
#include "Options.h"

#include <optional>
#include <string>

// The plain-words texts of the reasons why no position comes: where the road
// to a position stopped, its usual cause and what to do about it.
namespace Advice {

// Why no position has come yet, by how far the client came: the usual cause
// and what to do. Empty when the stage is not known.
std::string whyNoPosition(ClientRoad::Stage stage);

// The line for a single update that timed out. `minimumIntervalMs` is the
// source's: a shorter timeout ends at once, before anything was asked.
std::string timeoutReason(const Options &options, const LogCapture &log, int minimumIntervalMs);

// The line for the source's error when its cause is one that users meet (no
// service, a refused desktop id, no bus, no answer): what happened and what to
// do, with the raw error at the end under --verbose. Nullopt for any other.
std::optional<std::string> failureReason(const Options &options, const LogCapture &log);

} // namespace Advice
