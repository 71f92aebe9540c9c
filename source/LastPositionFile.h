#pragma once

#include <zu/core/ZString.h>
#include <zu/positioning/ZGeoPositionInfo.h>

// The last-position file: one position record that outlives the position
// sources, shared by every source of the user.

// The user's writable generic data directory with "/zuposition-geoclue2" appended.
ZString cacheFilePath();

// Reads the file's record into `position`; leaves `position` as it is when the
// file cannot be opened. Logs nothing.
void readLastPositionFile(ZGeoPositionInfo &position);

// Replaces the file with `position`'s coordinate and timestamp (no attributes),
// making the missing data directories (mode 0700) first. Does nothing when
// `position` is not valid or when the file holds a newer position (one dated
// more than a day ahead of now does not count). Writers take turns on an
// advisory lock on "zuposition-geoclue2.lock" beside the file, so that of
// writers at the same time the newest position wins. A write that fails is
// logged once, as a warning with the path and the reason.
void writeLastPositionFile(const ZGeoPositionInfo &position);
