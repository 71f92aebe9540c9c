// A flood of fixes: every one reaches the application as a position while the
// application keeps up, and the process's memory stays flat (a leak per fix
// would show as steady growth). A flood that does not wait for the application
// costs no memory either: superseded updates are dropped, the newest is not.
#include "FaultsTest.h"
#include "ProcessUsage.h"

#include <zu/core/ZEventDispatcher.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace {

// AddressSanitizer keeps freed memory in quarantine, so the resident size says
// nothing about leaks there; its leak checker covers that build instead.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool ResidentSizeMeansLeaks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool ResidentSizeMeansLeaks = false;
#else
constexpr bool ResidentSizeMeansLeaks = true;
#endif
#else
constexpr bool ResidentSizeMeansLeaks = true;
#endif

// Every fix costs the application eight synchronous round trips through the
// bus daemon (about 1.5 ms here), so 100,000 would take minutes: 20,000 keep
// the run under a minute and still compare memory after 10,000 and at the end.
// ZU_FLOOD_FIXES sets another count.
// Under a user-mode emulator (the Arm build's tests run under qemu) the
// process's resident size includes the emulator's translation cache.
bool residentSizeMeansLeaks()
{
    return ResidentSizeMeansLeaks && std::getenv("ZU_TEST_EMULATOR") == nullptr;
}

long floodCount()
{
    if (const char *text = std::getenv("ZU_FLOOD_FIXES"))
        return std::atol(text);
    return residentSizeMeansLeaks() ? 20000 : 5000;
}

constexpr long WarmUpFixes = 10000;
constexpr long Window = 64; // fixes published before the application catches up
constexpr long AllowedGrowthKiB = 256;
} // namespace

TEST_F(FaultsTest, FloodOfFixesIsHandledWithFlatMemory)
{
    alarm(200); // this test's own watchdog, longer than the suite's default
    stopCapturingLogs();
    const long total = floodCount();
    const long warmUp = residentSizeMeansLeaks() ? WarmUpFixes : total / 2;
    ASSERT_GT(total, warmUp);
    ZGeoPositionInfoSourceGeoclue2 source(app.get());
    source.setUpdateInterval(0); // TimeThreshold 0: the service passes on every fix
    SourceSpy spy(source, false);
    source.startUpdates();
    ASSERT_TRUE(waitForCall("Start"));
    spin(200);
    const long initial = spy.positionCount; // the simulator's current fix, if any

    long residentAfterWarmUp = 0;
    for (long published = 0; published < total;) {
        for (long i = 0; i < Window && published < total; ++i, ++published) {
            const double step = static_cast<double>(published % 1000) / 1000.0;
            ASSERT_TRUE(control->publish(10.0 + step, 20.0 - step)) << "fix " << published;
        }
        ASSERT_TRUE(waitUntil([&] { return spy.positionCount == initial + published; }, 10000))
            << "handled " << spy.positionCount - initial << " of " << published;
        if (published >= warmUp && residentAfterWarmUp == 0)
            residentAfterWarmUp = residentKiB();
    }
    const long residentAtEnd = residentKiB();
    ASSERT_GT(residentAfterWarmUp, 0);

    EXPECT_EQ(spy.positionCount - initial, total);
    EXPECT_TRUE(spy.lastPosition.isValid());
    if (residentSizeMeansLeaks()) {
        EXPECT_LT(residentAtEnd - residentAfterWarmUp, AllowedGrowthKiB)
            << "RSS after " << warmUp << " fixes: " << residentAfterWarmUp << " KiB, after "
            << total << ": " << residentAtEnd << " KiB";
    }
    RecordProperty("rss_after_warm_up_kib", std::to_string(residentAfterWarmUp));
    RecordProperty("rss_at_end_kib", std::to_string(residentAtEnd));
    EXPECT_TRUE(spy.errors.empty());
}

TEST_F(FaultsTest, FloodThatDoesNotWaitForTheClientKeepsItsBacklogBounded)
{
    ZGeoPositionInfoSourceGeoclue2 source(app.get());
    source.setUpdateInterval(0);
    SourceSpy spy(source, false);
    source.startUpdates();
    ASSERT_TRUE(waitForCall("Start"));
    spin(200);

    // As fast as the simulator takes them, from a connection of its own, for
    // two seconds: far faster than the source reads Locations.
    std::atomic<bool> done{false};
    std::atomic<long> published{0};
    std::thread flood([&] {
        zutest::SimulatorControl publisher(bus->address());
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < end &&
               publisher.publish(10.0 + static_cast<double>(published % 1000) / 1000.0, 20.0))
            ++published;
        done = true;
    });
    std::size_t mostWaiting = 0;
    const bool ended = waitUntil(
        [&] {
            mostWaiting = std::max(mostWaiting, ZEventDispatcher::instance()->pendingEventCount());
            return done.load();
        },
        30000);
    flood.join();
    ASSERT_TRUE(ended);
    const long handledDuringFlood = spy.positionCount;

    // The newest fix is never the one dropped.
    ASSERT_TRUE(control->publish(45.0, 9.0));
    ASSERT_TRUE(waitUntil([&] { return spy.lastPosition.coordinate().latitude() == 45.0; }, 30000));

    RecordProperty("published", std::to_string(published.load()));
    RecordProperty("positions", std::to_string(spy.positionCount));
    RecordProperty("most_waiting_events", std::to_string(mostWaiting));
    EXPECT_GT(handledDuringFlood, 0) << "the source kept handling positions during the flood";
    EXPECT_LE(mostWaiting, 100u) << "of " << published << " fixes published";
    if (spy.positionCount < published) {
        EXPECT_TRUE(hasLogStartingWith(ZtDebugMsg, "Dropped superseded location updates:"));
    }
    EXPECT_TRUE(spy.errors.empty());
    EXPECT_FALSE(hasLogStartingWith(ZtCriticalMsg, ""))
        << "every Location read was one that still existed";
}
