// Positions per second through the plug-in and through the bare sd-bus
// client, against the simulator flooded with fixes. Run on a private bus under
// the simulator (zu-geoclue-sim --exec); one process.
//
//   zu-bench-throughput plugin|bare POSITIONS [WINDOW [SOURCES]]
//
// Prints "positions_per_s=... cpu_us_per_position=..." for POSITIONS positions
// after a warm-up; the CPU time is the consumer thread's alone. With SOURCES
// (default 1) that many sources follow at once in the one process, on the
// framework's one connection (bare: as many clients on one sd-bus
// connection); every fix is a position for each of them, the positions are
// counted over all of them, and WINDOW is in fixes. The line then ends in
// "sources=N". Under the simulator's private bus it ends in
// "bus_daemon_cpu=...": the bus daemon's share of one core over the same time.
#include "BareGeoclueClient.h"
#include "BenchClock.h"
#include "BusDaemonCpu.h"
#include "FixPublisher.h"
#include "PluginSession.h"

#include <zu/core/ZCoreApplication.h>
#include <zu/core/ZTimer.h>
#include <zu/positioning/ZGeoPositionInfoSource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <systemd/sd-bus.h>
#include <vector>

namespace {
constexpr uint64_t warmUp = 200;
// A run that hands on nothing for this long has lost positions and would
// wait for ever: it fails instead.
constexpr int stallSeconds = 10;

// Times the positions from warm-up to warm-up + count; true when done. The
// warm-up counts from the first position of the last source to start.
struct Meter
{
    FixPublisher::Counter counter;
    uint64_t count = 0;
    unsigned sources = 1;
    std::vector<bool> started;
    unsigned startedCount = 0;
    uint64_t startAt = 0;
    bool timing = false, done = false;
    int64_t startNs = 0, endNs = 0, startCpu = 0, endCpu = 0;
    BusDaemonCpu daemon;
    double daemonShare = -1;

    bool add(unsigned source)
    {
        counter.add();
        const uint64_t seen = counter.value();
        if (done)
            return true;
        if (!started[source]) {
            started[source] = true;
            if (++startedCount == sources) {
                startAt = seen - 1 + warmUp;
                if (sources > 1)
                    counter.markAllStarted();
            }
        }
        if (!timing) {
            if (startedCount < sources || seen < startAt)
                return false;
            timing = true;
            startNs = monotonicNs();
            startCpu = threadCpuNs();
            daemon.mark();
        }
        if (seen < startAt + count)
            return false;
        endNs = monotonicNs();
        endCpu = threadCpuNs();
        daemonShare = daemon.shareSinceMark();
        done = true;
        return true;
    }
    void print() const
    {
        const double seconds = static_cast<double>(endNs - startNs) * 1e-9;
        std::printf("positions_per_s=%.1f cpu_us_per_position=%.2f",
                    static_cast<double>(count) / seconds,
                    static_cast<double>(endCpu - startCpu) * 1e-3 / static_cast<double>(count));
        if (sources > 1)
            std::printf(" sources=%u", sources);
        if (daemonShare >= 0)
            std::printf(" bus_daemon_cpu=%.2f", daemonShare);
        std::printf("\n");
    }
};

int runPlugin(int argc, char **argv, Meter &meter, unsigned window)
{
    ZCoreApplication app(argc, argv);
    std::vector<std::unique_ptr<PluginSession>> sessions;
    for (unsigned i = 0; i < meter.sources; ++i) {
        auto session = std::make_unique<PluginSession>(&app);
        if (!session->isValid()) {
            std::fprintf(stderr, "zu-bench-throughput: no geoclue2 source\n");
            return 1;
        }
        session->onPosition([&meter, i](const ZGeoPositionInfo &) {
            if (meter.add(i))
                PluginSession::quit();
        });
        sessions.push_back(std::move(session));
    }
    FixPublisher publisher(meter.counter, window, meter.sources);
    if (!publisher.start())
        return 1;
    bool stalled = false;
    ZTimer watchdog;
    uint64_t lastSeen = 0;
    int idleSeconds = 0;
    ZObject::connect(&watchdog, &ZTimer::timeout, &watchdog, [&] {
        const uint64_t seen = meter.counter.value();
        idleSeconds = seen == lastSeen ? idleSeconds + 1 : 0;
        lastSeen = seen;
        if (idleSeconds >= stallSeconds) {
            std::fprintf(stderr,
                         "zu-bench-throughput: no position for %d s after %llu (%u of %u "
                         "sources started)\n",
                         stallSeconds, static_cast<unsigned long long>(seen), meter.startedCount,
                         meter.sources);
            stalled = true;
            PluginSession::quit();
        }
    });
    if (meter.sources > 1)
        watchdog.start(1000);
    if (meter.sources == 1) {
        sessions.front()->run();
    } else {
        for (const auto &session : sessions)
            session->source()->startUpdates();
        ZCoreApplication::exec();
    }
    publisher.stop();
    if (stalled)
        return 1;
    meter.print();
    return 0;
}

int runBare(Meter &meter, unsigned window)
{
    // One client with a connection of its own, as before; several share one.
    sd_bus *shared = nullptr;
    if (meter.sources > 1 && sd_bus_open_system(&shared) < 0) {
        std::fprintf(stderr, "zu-bench-throughput: no system bus\n");
        return 1;
    }
    std::vector<std::unique_ptr<BareGeoclueClient>> clients;
    for (unsigned i = 0; i < meter.sources; ++i) {
        clients.push_back(shared ? std::make_unique<BareGeoclueClient>(shared)
                                 : std::make_unique<BareGeoclueClient>());
        BareGeoclueClient *first = clients.front().get();
        clients.back()->onPosition([&meter, first, i](const BareGeoclueClient::Position &) {
            if (meter.add(i))
                first->stop();
        });
    }
    sd_bus_unref(shared);
    FixPublisher publisher(meter.counter, window, meter.sources);
    if (!clients.front()->isConnected() || !publisher.start())
        return 1;
    for (const auto &client : clients) {
        if (!client->start("zu-bench"))
            return 1;
    }
    // The clients share the connection: the first one's loop dispatches for all.
    if (!clients.front()->run())
        return 1;
    publisher.stop();
    meter.print();
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc < 3 || argc > 5 ||
        (std::strcmp(argv[1], "plugin") != 0 && std::strcmp(argv[1], "bare") != 0)) {
        std::fprintf(stderr,
                     "usage: zu-bench-throughput plugin|bare POSITIONS [WINDOW [SOURCES]]\n");
        return 2;
    }
    Meter meter;
    meter.count = std::strtoull(argv[2], nullptr, 10);
    const unsigned window = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 16;
    meter.sources = argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 1;
    if (meter.count == 0 || window == 0 || meter.sources == 0) {
        std::fprintf(stderr,
                     "zu-bench-throughput: POSITIONS, WINDOW and SOURCES must be positive\n");
        return 2;
    }
    meter.started.assign(meter.sources, false);
    return std::strcmp(argv[1], "plugin") == 0 ? runPlugin(argc, argv, meter, window)
                                               : runBare(meter, window);
}
