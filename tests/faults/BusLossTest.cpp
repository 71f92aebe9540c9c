// The bus daemon dies under a running application: pending calls fail, a
// source that wants positions reports the loss once (ClosedError) and drops its
// client, later calls fail at once, the event loop goes idle, and the last
// position stays.
#include "FaultsTest.h"
#include "ProcessUsage.h"

#include <zu/core/ZEventDispatcher.h>
#include <zu/dbus/ZDBusConnection.h>

#include <chrono>
#include <csignal>

namespace {
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Waits in the event loop for `ms` without polling on a short period of its
// own, so that only the loop itself can use CPU time.
void idleFor(int ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        ZEventDispatcher::instance()->processEvents(static_cast<int>(left.count()) + 1);
    }
}

using FaultsBusLoss = FaultsTest;
} // namespace

TEST_F(FaultsBusLoss, PendingAndLaterCallsFailAndTheLoopGoesIdle)
{
    // One source started with a position, one waiting for its CreateClient reply.
    ASSERT_TRUE(control->publish(48.0, 11.0));
    ZGeoPositionInfoSourceGeoclue2 running(app.get());
    SourceSpy runningSpy(running);
    running.startUpdates();
    ASSERT_TRUE(waitUntil([&] { return runningSpy.positionCount >= 1; }));

    ASSERT_TRUE(control->delayNext("CreateClient", 20000));
    ZGeoPositionInfoSourceGeoclue2 waiting(app.get());
    SourceSpy waitingSpy(waiting);
    waiting.startUpdates();
    ASSERT_TRUE(waitForCall("CreateClient", 2));
    spin(200); // the simulator's first LocationUpdated follows the Start reply
    const long positions = runningSpy.positionCount;
    const ZGeoPositionInfo position = running.lastKnownFix();
    ASSERT_TRUE(position.isValid());

    bus->kill(SIGKILL);

    // Well before the bus's own call timeout (25 s) the loss is reported,
    // once; the call it cut short is part of it, no error of its own.
    const auto accessError = ZGeoPositionInfoSource::AccessError;
    const auto closedError = ZGeoPositionInfoSource::ClosedError;
    ASSERT_TRUE(waitUntil([&] { return !waitingSpy.errors.empty(); }, 5000));
    spin(400);
    EXPECT_EQ(waitingSpy.errors, (std::vector{closedError}));
    EXPECT_FALSE(ZDBusConnection::systemBus().isConnected());
    // The started source had nothing pending: the loss is all it reports.
    ASSERT_TRUE(waitUntil([&] { return !runningSpy.errors.empty(); }, 5000));
    EXPECT_EQ(runningSpy.errors, std::vector{closedError});
    EXPECT_EQ(running.currentError(), closedError);
    EXPECT_EQ(Access::client(running), nullptr);
    EXPECT_TRUE(hasLogStartingWith(ZtCriticalMsg, "Lost the connection to the system bus"));
    spin(200);
    EXPECT_EQ(runningSpy.errors.size(), 1u);

    // Later calls fail at once, asynchronous and synchronous alike; with the
    // client gone, endUpdates has nothing to stop.
    running.endUpdates();
    const auto start = Clock::now();
    EXPECT_EQ(running.supportedMethods(), ZGeoPositionInfoSource::NoPositioningMethods);
    EXPECT_LT(secondsSince(start), 5.0) << "a synchronous read waited for a bus that is gone";
    EXPECT_EQ(runningSpy.errors, (std::vector{closedError, accessError}));

    // A source made after the loss fails its first request and nothing else.
    ZGeoPositionInfoSourceGeoclue2 late(app.get());
    SourceSpy lateSpy(late);
    late.startUpdates();
    ASSERT_TRUE(waitUntil([&] { return !lateSpy.errors.empty(); }, 5000));
    late.requestSingleUpdate(1000);
    ASSERT_TRUE(waitUntil([&] { return lateSpy.errors.size() == 2; }, 5000));

    // Idle: a busy loop around a dead connection would use the CPU.
    const double cpuBefore = processCpuSeconds();
    idleFor(1000);
    EXPECT_LT(processCpuSeconds() - cpuBefore, 0.050);

    // What the source knows stays.
    EXPECT_EQ(running.lastKnownFix(), position);
    EXPECT_EQ(runningSpy.positionCount, positions);
    EXPECT_EQ(lateSpy.positionCount, 0);
}
