#pragma once

#include "LogCapture.h"
#include "Options.h"
#include "PositionOutput.h"

class ZGeoPositionInfoSource;

// The modes that answer at once, without waiting for the service's updates.
namespace QueryModes {

// --supported: the methods the source can provide now. Its bus read is
// bounded by --timeout and cut short by a signal, both set up by the caller
// before the source is made (ZQuitRequest).
int printSupported(const Options &options, ZGeoPositionInfoSource *source,
                   const PositionOutput &output, const LogCapture &log);
// --last through a source of another provider: its last known position.
int printLast(const Options &options, ZGeoPositionInfoSource *source, const PositionOutput &output);
// --last for geoclue2: read from the user's last-position file that its
// plug-in keeps, without a source, so that no bus is touched.
int printStoredLast(const Options &options, const PositionOutput &output);
// --list: the position plug-ins found, best priority first, each marked when
// its library cannot be loaded.
int listPlugins(const PositionOutput &output);

} // namespace QueryModes
