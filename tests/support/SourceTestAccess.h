#pragma once

// The one test-access friend of the GeoClue2 source: its private state for the
// checks that the public interface cannot show (the guarded Client pointer, the
// request timer, a LocationUpdated delivered by hand). Every suite includes
// this definition, so suites linked together agree on it.
#include <source/ZGeoPositionInfoSourceGeoclue2.h>
#include <source/system/ClientLifecycle.h>

#include <zu/core/ZTimer.h>
#include <zu/dbus/ZDBusObjectPath.h>

class ZGeoPositionInfoSourceGeoclue2TestAccess
{
public:
    static OrgFreedesktopGeoClue2ClientInterface *client(ZGeoPositionInfoSourceGeoclue2 &source)
    {
        return source.m_lifecycle->client();
    }
    static const ZTimer &requestTimer(ZGeoPositionInfoSourceGeoclue2 &source)
    {
        return source.requestTimer();
    }
    static void locationUpdated(ZGeoPositionInfoSourceGeoclue2 &source, const char *oldPath,
                                const char *newPath)
    {
        source.onLocationUpdated(ZDBusObjectPath(oldPath), ZDBusObjectPath(newPath));
    }
};
using Access = ZGeoPositionInfoSourceGeoclue2TestAccess;
