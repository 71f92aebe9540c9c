// Losing the bus: this test runs its own daemon and kills it.
#include "TestInterface.h"
#include "TestService.h"
#include <support/LoopWait.h>

#include <gtest/gtest.h>
#include <support/PrivateBus.h>
#include <zu/dbus/ZDBusConnection.h>
#include <zu/dbus/ZDBusPendingCallWatcher.h>

#include <cstdlib>
#include <memory>
#include <sys/resource.h>

namespace {
// User plus system time of the whole process, all threads included. For example, 1.2 s of user and
// 0.05 s of system time give 1250000.
long cpuMicroseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000L + usage.ru_utime.tv_usec +
           usage.ru_stime.tv_usec;
}
} // namespace

TEST(DBusDisconnectTest, LostBusFailsCallsAndLeavesTheLoopIdle)
{
    zutest::PrivateBus daemon;
    ASSERT_TRUE(daemon.isRunning()) << "dbus-daemon did not start";
    daemon.exportAsSystemBus();
    // Held by pointer so that the test can destroy the service before it measures CPU time.
    auto service = std::make_unique<TestService>(TestService::defaultName(), daemon.address());
    ASSERT_TRUE(service->isReady());
    ZDBusConnection bus = ZDBusConnection::systemBus();
    ASSERT_TRUE(bus.isConnected());

    TestInterface proxy(ZString(TestService::defaultName()), TestService::ObjectPath, bus);
    ASSERT_TRUE(proxy.isValid()) << proxy.lastError().message().c_str();
    int finished = 0;
    ZDBusPendingCallWatcher hanging(proxy.asyncCallWithArgumentList("Hang", {}));
    ZObject::connect(&hanging, &ZDBusPendingCallWatcher::finished, &hanging,
                     [&](ZDBusPendingCallWatcher *) { ++finished; });
    proxy.property("Count"); // the Hang call has reached the service

    daemon.kill();
    ASSERT_TRUE(runLoopUntil([&] { return finished > 0; }));
    EXPECT_TRUE(hanging.isError());
    EXPECT_FALSE(bus.isConnected());

    // Later calls fail at once, reported from the loop.
    ZDBusPendingCallWatcher late(proxy.Echo("too late"));
    // The error can be read before the loop runs again; only the finished signal is left for the
    // loop, so the handler connected below still receives it.
    EXPECT_TRUE(late.isError());
    EXPECT_EQ(late.error().name(), ZString("org.freedesktop.DBus.Error.Disconnected"));
    int lateFinished = 0;
    ZObject::connect(&late, &ZDBusPendingCallWatcher::finished, &late,
                     [&](ZDBusPendingCallWatcher *) { ++lateFinished; });
    EXPECT_FALSE(proxy.property("Count").isValid());
    EXPECT_EQ(proxy.lastError().name(), ZString("org.freedesktop.DBus.Error.Disconnected"));
    EXPECT_FALSE(proxy.isValid());

    // The CPU figure covers the whole process, so the service goes first to keep its work out of
    // it. The 50 ms of loop then lets outstanding notifications run before the measurement starts.
    service.reset();
    runLoopFor(50);
    const long cpuBefore = cpuMicroseconds();
    runLoopFor(1000);
    const long cpuUsed = cpuMicroseconds() - cpuBefore;
    // An idle loop uses next to nothing, while a spinning one would use close to 1000000
    // microseconds in this second. The limit of 50000 is 5 % of one core.
    EXPECT_LT(cpuUsed, 50000) << "the loop spins on the dead connection";
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(lateFinished, 1);

    // A proxy created after the loss reports the same error as one that lived through it.
    TestInterface afterwards(ZString(TestService::defaultName()), TestService::ObjectPath, bus);
    EXPECT_FALSE(afterwards.isValid());
    EXPECT_EQ(afterwards.lastError().name(), ZString("org.freedesktop.DBus.Error.Disconnected"));
}
