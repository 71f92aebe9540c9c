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

// What a failure was, for people and for scripts.
struct Diagnosis
{
    // Stable, for scripts: "no-bus", "no-service", "service-failed",
    // "no-agent", "no-answer", "refused-id", "refused-setting"; inside a
    // sandbox also "no-portal" and "refused-by-user" (PortalAdvice).
    std::string kind;
    std::string reason; // one line: what happened and what to do
    // The cause may go away by itself (an agent that registers later, a
    // service that comes back, a call that was not answered in time), so that
    // a run that follows updates waits and asks again.
    bool mayPass = false;
    // The source goes on by itself: it makes a new client (or session) each
    // time the service comes back, at growing pauses. A follower waits without
    // asking again, which would cut those pauses short.
    bool sourceGoesOn = false;
};

// The source's error when its cause is one that users meet: what happened and
// what to do, with the raw error at the end under --verbose. Nullopt for any
// other.
std::optional<Diagnosis> failureReason(const Options &options, const LogCapture &log);

// The failed call that the source reports, with the bus error's name and
// message apart, for an error that has no advice of its own; the plug-in's
// record at the end under --verbose. Nullopt when no bus error is reported.
std::optional<std::string> reportedFailure(const Options &options, const LogCapture &log);

// Why the bus is not there to ask, when it is not; nullopt while connected.
std::optional<std::string> busProblem(const Options &options);

} // namespace Advice
