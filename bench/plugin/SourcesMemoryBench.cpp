// What each further source costs an application that has many in one
// process: the heap in use (mallinfo2's uordblks) and the resident anonymous
// memory (RssAnon) with one source, then with EXTRA more, each started and
// holding a position, through the plug-in or through as many bare sd-bus
// clients on one shared connection. Run under a simulator that holds a fix:
//
//   zu-geoclue-sim --private --position LAT,LON --period 86400000
//       --exec zu-bench-sources plugin|bare EXTRA
//
// Prints "sources=1+EXTRA heap_bytes_per_source=... anon_bytes_per_source=..."
// (the difference of the two measurements divided by EXTRA). Both sides start
// their clients one at a time. The program runs itself again with glibc's
// per-thread cache of freed blocks switched off: mallinfo2 counts the blocks
// parked there as in use, which made the figures move by a kilobyte a source
// from run to run.
#include "BareGeoclueClient.h"

#include <zu/core/ZCoreApplication.h>
#include <zu/core/ZEventLoop.h>
#include <zu/core/ZTimer.h>
#include <zu/positioning/ZGeoPositionInfoSource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <memory>
#include <string>
#include <systemd/sd-bus.h>
#include <unistd.h>
#include <vector>

namespace {
struct Usage
{
    long heapBytes = 0;
    long anonBytes = 0;
};

Usage usage()
{
    Usage now;
    now.heapBytes = static_cast<long>(mallinfo2().uordblks);
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("RssAnon:", 0) == 0)
            now.anonBytes = std::atol(line.c_str() + 8) * 1024;
    }
    return now;
}

void report(int extra, const Usage &one, const Usage &many)
{
    std::printf("sources=1+%d heap_bytes_per_source=%.0f anon_bytes_per_source=%.0f "
                "heap_bytes_one=%ld anon_kib_one=%ld\n",
                extra, static_cast<double>(many.heapBytes - one.heapBytes) / extra,
                static_cast<double>(many.anonBytes - one.anonBytes) / extra, one.heapBytes,
                one.anonBytes / 1024);
}

// The event loop until `done` holds, then `settleMs` longer so that what the
// service sent meanwhile (a start's fix comes twice) is handled too; false
// when it never holds.
bool runUntil(const std::function<bool()> &done, int settleMs)
{
    ZEventLoop loop;
    bool held = false;
    ZTimer poll;
    ZObject::connect(&poll, &ZTimer::timeout, &poll, [&] {
        if (done()) {
            held = true;
            loop.quit();
        }
    });
    poll.start(1);
    // Timer objects, not singleShot: a pending single shot would stay
    // registered after this returns and count as the sources' memory.
    ZTimer deadline;
    deadline.setSingleShot(true);
    ZObject::connect(&deadline, &ZTimer::timeout, &deadline, [&] { loop.quit(); });
    deadline.start(10000);
    loop.exec();
    if (!held)
        return false;
    if (settleMs > 0) {
        poll.stop();
        deadline.start(settleMs);
        loop.exec();
    }
    return true;
}

int runPlugin(int argc, char **argv, int extra)
{
    ZCoreApplication app(argc, argv);
    std::vector<ZGeoPositionInfoSource *> sources;
    int positioned = 0;
    const auto add = [&](int count) {
        for (int i = 0; i < count; ++i) {
            ZGeoPositionInfoSource *source =
                ZGeoPositionInfoSource::createSource(ZString::fromUtf8("geoclue2"), &app);
            if (!source)
                return false;
            // The fix is held and a Location is handed on once: one position
            // per source.
            ZObject::connect(source, &ZGeoPositionInfoSource::positionUpdated, source,
                             [&positioned](const ZGeoPositionInfo &) { ++positioned; });
            // One at a time, as the bare clients start.
            source->startUpdates();
            sources.push_back(source);
            const int wanted = static_cast<int>(sources.size());
            if (!runUntil([&] { return positioned == wanted; }, 0))
                return false;
        }
        return runUntil([] { return true; }, 100);
    };
    if (!add(1)) {
        std::fprintf(stderr, "zu-bench-sources: the first source got no position\n");
        return 1;
    }
    const Usage one = usage();
    if (!add(extra)) {
        std::fprintf(stderr, "zu-bench-sources: %d of %d sources got a position\n", positioned,
                     1 + extra);
        return 1;
    }
    report(extra, one, usage());
    return 0;
}

struct BareSlot
{
    std::unique_ptr<BareGeoclueClient> client;
    BareGeoclueClient::Position position; // what the client holds, as a source does
    bool positioned = false;
};

// Handles what has come (the second announcement of each start's fix).
void drain(sd_bus *bus)
{
    while (sd_bus_process(bus, nullptr) > 0) {
    }
    for (int i = 0; i < 5 && sd_bus_wait(bus, 20000) > 0;) {
        while (sd_bus_process(bus, nullptr) > 0) {
        }
    }
}

int runBare(int extra)
{
    sd_bus *bus = nullptr;
    if (sd_bus_open_system(&bus) < 0)
        return 1;
    std::vector<std::unique_ptr<BareSlot>> slots;
    const auto add = [&](int count) {
        for (int i = 0; i < count; ++i) {
            auto slot = std::make_unique<BareSlot>();
            slot->client = std::make_unique<BareGeoclueClient>(bus);
            BareSlot *held = slot.get();
            slot->client->onPosition([held](const BareGeoclueClient::Position &p) {
                held->position = p;
                held->positioned = true;
            });
            if (!slot->client->start("zu-bench") || !slot->positioned)
                return false;
            slots.push_back(std::move(slot));
        }
        drain(bus);
        return true;
    };
    bool ok = add(1);
    const Usage one = usage();
    ok = ok && add(extra);
    if (ok)
        report(extra, one, usage());
    else
        std::fprintf(stderr, "zu-bench-sources: a bare client got no position\n");
    slots.clear();
    sd_bus_flush_close_unref(bus);
    return ok ? 0 : 1;
}
} // namespace

int main(int argc, char **argv)
{
    const char *tunables = std::getenv("GLIBC_TUNABLES");
    constexpr const char *noCache = "glibc.malloc.tcache_count=0";
    if (!tunables || !std::strstr(tunables, noCache)) {
        const std::string all =
            tunables && *tunables ? std::string(tunables) + ":" + noCache : std::string(noCache);
        setenv("GLIBC_TUNABLES", all.c_str(), 1);
        execv("/proc/self/exe", argv);
        std::perror("zu-bench-sources: exec");
        return 1;
    }
    if (argc != 3 || (std::strcmp(argv[1], "plugin") != 0 && std::strcmp(argv[1], "bare") != 0)) {
        std::fprintf(stderr, "usage: zu-bench-sources plugin|bare EXTRA\n");
        return 2;
    }
    const int extra = std::atoi(argv[2]);
    if (extra < 1)
        return 2;
    return std::strcmp(argv[1], "plugin") == 0 ? runPlugin(argc, argv, extra) : runBare(extra);
}
