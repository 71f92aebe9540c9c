#pragma once

#include <source/ZGeoPositionInfoSourceGeoclue2.h>

#include <zu/core/ZObject.h>

#include <vector>

// Records what one source emits. The connections have their own context
// object, so destroying the spy ends them whichever of the two goes first.
struct SourceSpy
{
    // With `keepPositions` false only the count and the last one are kept,
    // for tests that see too many positions to hold them all.
    explicit SourceSpy(ZGeoPositionInfoSourceGeoclue2 &source, bool keepPositions = true);

    ZObject context;
    bool keep;
    std::vector<ZGeoPositionInfo> positions; // only when `keep`
    long positionCount = 0;
    ZGeoPositionInfo lastPosition;
    int timeouts = 0;
    std::vector<ZGeoPositionInfoSource::Error> errors;
    // The source's currentError() as each error handler saw it.
    std::vector<ZGeoPositionInfoSource::Error> errorCodeSeenInHandler;
};
