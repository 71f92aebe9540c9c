#include "LastPositionFile.h"

#include <zu/core/ZDataStream.h>
#include <zu/core/ZFile.h>
#include <zu/core/ZSaveFile.h>
#include <zu/core/ZStandardPaths.h>

static_assert(ZStandardPaths::GenericDataLocation == 11, "the shared data directory");

ZString cacheFilePath()
{
    ZString path = ZStandardPaths::writableLocation(ZStandardPaths::GenericDataLocation);
    path.append("/zuposition-geoclue2");
    return path;
}

void readLastPositionFile(ZGeoPositionInfo &position)
{
    ZFile file(cacheFilePath());
    if (!file.open(ZIODevice::ReadOnly))
        return;
    // The framework's reader is bounded: a damaged file gives an empty or an
    // invalid record, never a large allocation; what it gives stands.
    ZDataStream stream(&file);
    stream >> position;
}

void writeLastPositionFile(const ZGeoPositionInfo &position)
{
    if (!position.isValid())
        return;
    // Another source (of this process or another) may have stored a newer
    // position since this one's was taken; it stays.
    ZGeoPositionInfo stored;
    readLastPositionFile(stored);
    if (stored.isValid() && position.timestamp() < stored.timestamp())
        return;
    ZSaveFile file(cacheFilePath());
    // The file holds the user's location: for the user's eyes only, whatever
    // the umask or the mode of the file it replaces.
    file.setPermissions(ZFileDevice::ReadOwner | ZFileDevice::WriteOwner);
    if (!file.open(ZIODevice::WriteOnly | ZIODevice::Truncate))
        return;
    ZDataStream stream(&file);
    // Coordinate and timestamp only: the attributes belong to one moment's fix.
    stream << ZGeoPositionInfo(position.coordinate(), position.timestamp());
    file.commit();
}
