// "Where am I now" while following, against the real GeoClue2 daemon: follows
// with an update interval of 30 s (TimeThreshold 30, so the daemon sends a
// new fix every 30 s at most) and asks a single update with a 3 s timeout on
// the turn after the first position. Prints "answered" and exits 0 when a
// position answers it, "timed out" and 1 when the request times out, and
// exits 2 on an error or when nothing comes within a minute.
#include <source/ZGeoPositionInfoSourceGeoclue2.h>

#include <zu/core/ZCoreApplication.h>
#include <zu/core/ZTimer.h>

#include <cstdio>

int main(int argc, char **argv)
{
    ZCoreApplication app(argc, argv);
    ZGeoPositionInfoSourceGeoclue2 source;
    source.setUpdateInterval(30000);
    bool asked = false;
    ZObject::connect(&source, &ZGeoPositionInfoSource::positionUpdated, &source,
                     [&](const ZGeoPositionInfo &) {
                         if (asked) {
                             std::puts("answered");
                             ZCoreApplication::exit(0);
                             return;
                         }
                         asked = true;
                         ZTimer::singleShot(0, &source, [&] { source.requestSingleUpdate(3000); });
                     });
    ZObject::connect(&source, &ZGeoPositionInfoSource::updateTimeout, &source, [] {
        std::puts("timed out");
        ZCoreApplication::exit(1);
    });
    ZObject::connect(&source, &ZGeoPositionInfoSource::error, &source,
                     [](ZGeoPositionInfoSource::Error code) {
                         std::printf("error %d\n", static_cast<int>(code));
                         ZCoreApplication::exit(2);
                     });
    ZTimer watchdog;
    ZObject::connect(&watchdog, &ZTimer::timeout, &watchdog, [] {
        std::puts("no position within a minute");
        ZCoreApplication::exit(2);
    });
    watchdog.start(60000);
    source.startUpdates();
    return ZCoreApplication::exec();
}
