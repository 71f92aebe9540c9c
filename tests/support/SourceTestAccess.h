#pragma once

// The one test-access friend of the GeoClue2 source: its private state for the
// checks that the public interface cannot show (the guarded Client pointer, the
// request timer, a LocationUpdated delivered by hand). Every suite includes
// this definition, so suites linked together agree on it.
#include <source/ZGeoPositionInfoSourceGeoclue2.h>
#include <source/system/SystemRoad.h>

#include <bus/OrgFreedesktopGeoClue2ClientInterface.h>

#include <zu/core/ZTimer.h>
#include <zu/dbus/ZDBusObjectPath.h>

class ZGeoPositionInfoSourceGeoclue2TestAccess
{
public:
    // The road the source chose when it was made; null for the other one.
    template <class Road> static Road *road(ZGeoPositionInfoSourceGeoclue2 &source)
    {
        return dynamic_cast<Road *>(source.m_road.get());
    }
    // The system road's current client; null while there is none.
    static OrgFreedesktopGeoClue2ClientInterface *client(ZGeoPositionInfoSourceGeoclue2 &source)
    {
        SystemRoad *system = road<SystemRoad>(source);
        return system ? system->client() : nullptr;
    }
    static const ZTimer &requestTimer(ZGeoPositionInfoSourceGeoclue2 &source)
    {
        return source.requestTimer();
    }
    static void locationUpdated(ZGeoPositionInfoSourceGeoclue2 &source, const char *oldPath,
                                const char *newPath)
    {
        road<SystemRoad>(source)->onLocationUpdated(ZDBusObjectPath(oldPath),
                                                    ZDBusObjectPath(newPath));
    }
};
using Access = ZGeoPositionInfoSourceGeoclue2TestAccess;
