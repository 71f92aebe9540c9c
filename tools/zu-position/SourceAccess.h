#pragma once

#include "Advice.h"
#include "LogCapture.h"
#include "Options.h"

#include <zu/positioning/ZGeoPositionInfoSource.h>

#include <string>

class ZObject;

// Making, explaining and closing the position source of a run.
namespace SourceAccess {

// The source for --provider with --interval and --methods applied, owned by
// `parent`; nullptr (with the reason on stderr) when none can be made.
// The reasons of `log` are drawn from the source's report from then on.
ZGeoPositionInfoSource *open(const Options &options, ZObject *parent, LogCapture &log);

// Why the source reported `code`: one line, and a kind for scripts
// ("service-error" when the cause is none that users meet).
Advice::Diagnosis diagnose(const Options &options, ZGeoPositionInfoSource::Error code,
                           const LogCapture &log);

// Destroys the source (which keeps its last position in the user's file) with
// whatever is still queued for it, and writes out what the bus connection
// still holds (bounded), so that a Stop sent at the end reaches the service.
// What the source says of problems as it goes is said on stderr (`log`).
void close(ZGeoPositionInfoSource *source, LogCapture &log);

// "zu-position: <reason>" on stderr, with what would act on a terminal escaped.
void reportFailure(const std::string &reason);

} // namespace SourceAccess
