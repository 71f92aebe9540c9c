// Positions per second through the plug-in and through the bare sd-bus
// client, against the simulator flooded with fixes. Run on a private bus under
// the simulator (zu-geoclue-sim --exec); one consumer per process.
//
//   zu-bench-throughput plugin|bare POSITIONS [WINDOW]
//
// Prints "positions_per_s=... cpu_us_per_position=..." for POSITIONS positions
// after a warm-up; the CPU time is the consumer thread's alone.
#include "BareGeoclueClient.h"
#include "BenchClock.h"
#include "FixPublisher.h"
#include "PluginSession.h"

#include <zu/core/ZCoreApplication.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
constexpr uint64_t warmUp = 200;

// Times the positions from warm-up to warm-up + count; true when done.
struct Meter
{
    FixPublisher::Counter counter;
    uint64_t count = 0;
    int64_t startNs = 0, endNs = 0, startCpu = 0, endCpu = 0;

    bool add()
    {
        counter.add();
        const uint64_t seen = counter.value();
        if (seen == warmUp) {
            startNs = monotonicNs();
            startCpu = threadCpuNs();
        }
        if (seen < warmUp + count)
            return false;
        endNs = monotonicNs();
        endCpu = threadCpuNs();
        return true;
    }
    void print() const
    {
        const double seconds = static_cast<double>(endNs - startNs) * 1e-9;
        std::printf("positions_per_s=%.1f cpu_us_per_position=%.2f\n",
                    static_cast<double>(count) / seconds,
                    static_cast<double>(endCpu - startCpu) * 1e-3 / static_cast<double>(count));
    }
};

int runPlugin(int argc, char **argv, Meter &meter, unsigned window)
{
    ZCoreApplication app(argc, argv);
    PluginSession session(&app);
    if (!session.isValid()) {
        std::fprintf(stderr, "zu-bench-throughput: no geoclue2 source\n");
        return 1;
    }
    session.onPosition([&](const ZGeoPositionInfo &) {
        if (meter.add())
            PluginSession::quit();
    });
    FixPublisher publisher(meter.counter, window);
    if (!publisher.start())
        return 1;
    session.run();
    publisher.stop();
    meter.print();
    return 0;
}

int runBare(Meter &meter, unsigned window)
{
    BareGeoclueClient client;
    client.onPosition([&](const BareGeoclueClient::Position &) {
        if (meter.add())
            client.stop();
    });
    FixPublisher publisher(meter.counter, window);
    if (!client.isConnected() || !publisher.start() || !client.start("zu-bench") || !client.run())
        return 1;
    publisher.stop();
    meter.print();
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc < 3 || (std::strcmp(argv[1], "plugin") != 0 && std::strcmp(argv[1], "bare") != 0)) {
        std::fprintf(stderr, "usage: zu-bench-throughput plugin|bare POSITIONS [WINDOW]\n");
        return 2;
    }
    Meter meter;
    meter.count = std::strtoull(argv[2], nullptr, 10);
    const unsigned window = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 16;
    return std::strcmp(argv[1], "plugin") == 0 ? runPlugin(argc, argv, meter, window)
                                               : runBare(meter, window);
}
