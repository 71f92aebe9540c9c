// What each further source costs an application that has many in one
// process: the heap in use (mallinfo2's uordblks) and the resident anonymous
// memory (RssAnon) with one source, then with EXTRA more, each started and
// holding a position, through the plug-in or through as many bare sd-bus
// clients on one shared connection. Run under a simulator that holds a fix:
//
//   zu-geoclue-sim --private --position LAT,LON --period 86400000
//       --exec zu-bench-sources plugin|bare EXTRA [follow]
//
// Prints "sources=1+EXTRA heap_bytes_per_source=... anon_bytes_per_source=..."
// (the difference of the two measurements divided by EXTRA). Both sides start
// their clients one at a time. With "follow", each measurement is taken while
// the sources follow a flood of fixes (at most 16 fixes ahead, as
// zu-bench-throughput floods) over 200 fixes: the heap as the most in use at
// a position after the first quarter, RssAnon at the end, so that what the
// queues of signals and replies waiting for each source cost counts too; the
// line then says "following=200". The program runs itself again with glibc's
// per-thread cache of freed blocks switched off: mallinfo2 counts the blocks
// parked there as in use, which made the figures move by a kilobyte a source
// from run to run.
#include "BareGeoclueClient.h"
#include "FixPublisher.h"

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

// Fixes followed before a measurement in "follow" mode, and the flood's window.
constexpr uint64_t followedFixes = 200;
constexpr unsigned followWindow = 16;

void report(int extra, const Usage &one, const Usage &many, bool follow)
{
    std::printf("sources=1+%d heap_bytes_per_source=%.0f anon_bytes_per_source=%.0f "
                "heap_bytes_one=%ld anon_kib_one=%ld",
                extra, static_cast<double>(many.heapBytes - one.heapBytes) / extra,
                static_cast<double>(many.anonBytes - one.anonBytes) / extra, one.heapBytes,
                one.anonBytes / 1024);
    if (follow)
        std::printf(" following=%llu", static_cast<unsigned long long>(followedFixes));
    std::printf("\n");
}

// Where the positions of a flood are counted while one runs, and the most
// heap in use seen at a position after the first quarter of it: the queues
// come and go with each read, their peak is what a source costs.
struct Flood
{
    FixPublisher::Counter counter;
    uint64_t target = 0;
    long peakHeapBytes = 0;

    void add()
    {
        counter.add();
        if (counter.value() * 4 >= target) {
            const long heap = static_cast<long>(mallinfo2().uordblks);
            if (heap > peakHeapBytes)
                peakHeapBytes = heap;
        }
    }
    // The peak heap and the resident anonymous memory now.
    Usage measured() const
    {
        Usage now = usage();
        now.heapBytes = peakHeapBytes;
        return now;
    }
};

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

int runPlugin(int argc, char **argv, int extra, bool follow)
{
    ZCoreApplication app(argc, argv);
    std::vector<ZGeoPositionInfoSource *> sources;
    // Whether each source has had its first position, made before anything
    // is measured.
    std::vector<bool> hasPosition(static_cast<std::size_t>(1 + extra), false);
    int positioned = 0;
    Flood *flood = nullptr;
    const auto add = [&](int count) {
        for (int i = 0; i < count; ++i) {
            ZGeoPositionInfoSource *source =
                ZGeoPositionInfoSource::createSource(ZString::fromUtf8("geoclue2"), &app);
            if (!source)
                return false;
            // The fix is held and a Location is handed on once: one position
            // per source.
            const std::size_t index = sources.size();
            ZObject::connect(source, &ZGeoPositionInfoSource::positionUpdated, source,
                             [&positioned, &flood, &hasPosition, index](const ZGeoPositionInfo &) {
                                 if (!hasPosition[index]) {
                                     hasPosition[index] = true;
                                     ++positioned;
                                 }
                                 if (flood)
                                     flood->add();
                             });
            // One at a time, as the bare clients start.
            source->startUpdates();
            sources.push_back(source);
            const int wanted = static_cast<int>(sources.size());
            if (!runUntil([&] { return positioned == wanted; }, 0))
                return false;
        }
        return runUntil([] { return true; }, 100);
    };
    // Every source follows the flood; measured while it goes on.
    const auto measure = [&](Usage &measured) {
        if (!follow) {
            measured = usage();
            return true;
        }
        Flood current;
        const auto perFix = static_cast<unsigned>(sources.size());
        current.target = followedFixes * perFix;
        current.counter.markAllStarted();
        flood = &current;
        FixPublisher publisher(current.counter, followWindow, perFix);
        const bool ok = publisher.start() &&
                        runUntil([&] { return current.counter.value() >= current.target; }, 0);
        measured = current.measured();
        publisher.stop();
        flood = nullptr;
        if (!ok)
            std::fprintf(stderr, "zu-bench-sources: %d sources followed %llu of %llu positions\n",
                         static_cast<int>(perFix),
                         static_cast<unsigned long long>(current.counter.value()),
                         static_cast<unsigned long long>(current.target));
        return ok && runUntil([] { return true; }, 100);
    };
    Usage one, many;
    if (!add(1)) {
        std::fprintf(stderr, "zu-bench-sources: the first source got no position\n");
        return 1;
    }
    if (!measure(one))
        return 1;
    if (!add(extra)) {
        std::fprintf(stderr, "zu-bench-sources: %d of %d sources got a position\n", positioned,
                     1 + extra);
        return 1;
    }
    if (!measure(many))
        return 1;
    report(extra, one, many, follow);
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

int runBare(int extra, bool follow)
{
    sd_bus *bus = nullptr;
    if (sd_bus_open_system(&bus) < 0)
        return 1;
    std::vector<std::unique_ptr<BareSlot>> slots;
    Flood *flood = nullptr;
    const auto add = [&](int count) {
        for (int i = 0; i < count; ++i) {
            auto slot = std::make_unique<BareSlot>();
            slot->client = std::make_unique<BareGeoclueClient>(bus);
            BareSlot *held = slot.get();
            slot->client->onPosition([held, &flood, &slots](const BareGeoclueClient::Position &p) {
                held->position = p;
                held->positioned = true;
                if (flood) {
                    flood->add();
                    if (flood->counter.value() >= flood->target)
                        slots.front()->client->stop();
                }
            });
            if (!slot->client->start("zu-bench") || !slot->positioned)
                return false;
            slots.push_back(std::move(slot));
        }
        drain(bus);
        return true;
    };
    // As the plug-in's: every client follows the flood, measured while it goes on.
    const auto measure = [&](Usage &measured) {
        if (!follow) {
            measured = usage();
            return true;
        }
        Flood current;
        const auto perFix = static_cast<unsigned>(slots.size());
        current.target = followedFixes * perFix;
        current.counter.markAllStarted();
        flood = &current;
        FixPublisher publisher(current.counter, followWindow, perFix);
        // The clients share the connection: the first one's loop dispatches for all.
        slots.front()->client->clearStop();
        const bool ok = publisher.start() && slots.front()->client->run();
        measured = current.measured();
        publisher.stop();
        flood = nullptr;
        drain(bus);
        return ok;
    };
    Usage one, many;
    bool ok = add(1) && measure(one);
    ok = ok && add(extra) && measure(many);
    if (ok)
        report(extra, one, many, follow);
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
    const bool follow = argc == 4 && std::strcmp(argv[3], "follow") == 0;
    if ((argc != 3 && !follow) ||
        (std::strcmp(argv[1], "plugin") != 0 && std::strcmp(argv[1], "bare") != 0)) {
        std::fprintf(stderr, "usage: zu-bench-sources plugin|bare EXTRA [follow]\n");
        return 2;
    }
    const int extra = std::atoi(argv[2]);
    if (extra < 1)
        return 2;
    return std::strcmp(argv[1], "plugin") == 0 ? runPlugin(argc, argv, extra, follow)
                                               : runBare(extra, follow);
}
