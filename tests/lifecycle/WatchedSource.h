#pragma once

#include <zu/core/ZObject.h>
#include <zu/positioning/ZGeoPositionInfo.h>
#include <zu/positioning/ZGeoPositionInfoSource.h>

#include <set>

// One source of the framework's "geoclue2" plug-in and what it handed on:
// counts of its signals and the time stamps of its positions.
struct WatchedSource
{
    explicit WatchedSource(ZObject *owner)
        : source(ZGeoPositionInfoSource::createSource("geoclue2", owner))
    {
        if (!source)
            return;
        ZObject::connect(source, &ZGeoPositionInfoSource::positionUpdated, &context,
                         [this](const ZGeoPositionInfo &position) {
                             ++positions;
                             stamps.insert(position.timestamp().toMSecsSinceEpoch());
                         });
        ZObject::connect(source, &ZGeoPositionInfoSource::updateTimeout, &context,
                         [this] { ++timeouts; });
        ZObject::connect(source, &ZGeoPositionInfoSource::error, &context,
                         [this](ZGeoPositionInfoSource::Error) { ++errors; });
    }
    ~WatchedSource() { delete source; }
    WatchedSource(const WatchedSource &) = delete;
    WatchedSource &operator=(const WatchedSource &) = delete;

    ZObject context;                // of every connection: they go with this object
    ZGeoPositionInfoSource *source; // owned by the owner given, deleted here
    int positions = 0;
    int timeouts = 0;
    int errors = 0;
    std::set<long long> stamps; // distinct fixes: the stored one queued at a start has an old one
};
