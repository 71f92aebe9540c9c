// where-am-i: prints where the machine is, through the Zu 5 positioning module.
//
//   where-am-i            one position, then exit
//   where-am-i --follow   every position until interrupted
//
// It uses only the framework's public API: the default position source (the
// plug-in of the highest priority), its signals and the event loop.
#include <zu/core/ZCoreApplication.h>
#include <zu/positioning/ZGeoPositionInfoSource.h>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    const bool follow = argc == 2 && std::strcmp(argv[1], "--follow") == 0;
    if (argc > 2 || (argc == 2 && !follow)) {
        std::fprintf(stderr, "usage: where-am-i [--follow]\n");
        return 2;
    }

    ZCoreApplication app(argc, argv);
    // The application object owns the source.
    ZGeoPositionInfoSource *source = ZGeoPositionInfoSource::createDefaultSource(&app);
    if (!source) {
        std::fprintf(stderr, "where-am-i: no position source found\n");
        return 1;
    }

    bool done = false;
    ZObject::connect(
        source, &ZGeoPositionInfoSource::positionUpdated, &app,
        [follow, &done](const ZGeoPositionInfo &position) {
            // Without --follow, the first position is the answer.
            if (done)
                return;
            done = !follow;
            std::printf("%s %.6f %.6f\n", position.timestamp().toIsoString().toStdString().c_str(),
                        position.coordinate().latitude(), position.coordinate().longitude());
            std::fflush(stdout);
            if (done)
                ZCoreApplication::exit(0);
        });
    ZObject::connect(source, &ZGeoPositionInfoSource::updateTimeout, &app, [] {
        std::fprintf(stderr, "where-am-i: no position in time\n");
        ZCoreApplication::exit(3);
    });
    ZObject::connect(source, &ZGeoPositionInfoSource::error, &app,
                     [](ZGeoPositionInfoSource::Error code) {
                         std::fprintf(stderr, "where-am-i: the source failed (error %d)\n",
                                      static_cast<int>(code));
                         ZCoreApplication::exit(1);
                     });

    if (follow)
        source->startUpdates();
    else
        source->requestSingleUpdate(30000);
    return ZCoreApplication::exec();
}
