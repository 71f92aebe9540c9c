// A framework application that uses the plug-in and nothing else, for
// instruction counts and start-up times beside zu-position and the bare
// client (zu-bench-bare): the "geoclue2" source made by name through the
// positioning module, one short line per position on standard output, as
// zu-position writes them, until COUNT positions.
//
//   zu-bench-consumer COUNT
//
// Run on a private bus under the simulator; zu-bench-flood drives it.
#include "PluginSession.h"

#include <zu/core/ZCoreApplication.h>

#include <cstdlib>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const unsigned long count = std::strtoul(argv[1], nullptr, 10);
    ZCoreApplication app(argc, argv);
    PluginSession session(&app);
    if (!session.isValid())
        return 1;
    unsigned long seen = 0;
    session.onPosition([&](const ZGeoPositionInfo &) {
        if (write(STDOUT_FILENO, "p\n", 2) != 2 || ++seen >= count)
            PluginSession::quit();
    });
    session.run();
    return seen >= count ? 0 : 1;
}
