#include "LastPositionFile.h"

// Filled in with the last-position file; until then a source starts empty and
// keeps nothing.

ZString cacheFilePath()
{
    return ZString();
}

void readLastPositionFile(ZGeoPositionInfo &)
{
}

void writeLastPositionFile(const ZGeoPositionInfo &)
{
}
