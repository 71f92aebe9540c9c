#pragma once

#include "LogCapture.h"
#include "Options.h"
#include "PositionOutput.h"

class ZGeoPositionInfoSource;

// The modes that answer at once, without waiting for the service's updates.
namespace QueryModes {

// --supported: the methods the source can provide now.
int printSupported(const Options &options, ZGeoPositionInfoSource *source,
                   const PositionOutput &output, const LogCapture &log);
// --last: the last known position (from the user's last-position file).
int printLast(const Options &options, ZGeoPositionInfoSource *source, const PositionOutput &output);
// --list: the position plug-ins found, best priority first.
int listPlugins(const PositionOutput &output);

} // namespace QueryModes
