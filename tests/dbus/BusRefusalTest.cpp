// What the bus refuses or cannot take: a match beyond its limit, and messages
// still queued when the daemon dies. Each test runs its own daemon.
#include "TestInterface.h"
#include "TestService.h"
#include <support/LoopWait.h>

#include <gtest/gtest.h>
#include <support/PrivateBus.h>
#include <zu/dbus/ZDBusConnection.h>
#include <zu/dbus/ZDBusPendingCallWatcher.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

struct OwnBus
{
    explicit OwnBus(const char *config = ZU_TEST_BUS_CONFIG) : daemon(config)
    {
        daemon.exportAsSystemBus();
    }
    zutest::PrivateBus daemon;
};

} // namespace

TEST(DBusRefusalTest, ARefusedSubscriptionIsReportedAndTheConnectionStays)
{
    OwnBus own(ZU_TEST_DBUS_DIR "/few-matches.conf");
    ASSERT_TRUE(own.daemon.isRunning()) << "dbus-daemon did not start";
    TestService service(TestService::defaultName(), own.daemon.address());
    ASSERT_TRUE(service.isReady());
    ZDBusConnection bus = ZDBusConnection::systemBus();
    ASSERT_TRUE(bus.isConnected());

    // The owner match of the service and the first proxy's Ping fill the limit.
    TestInterface first(ZString(TestService::defaultName()), TestService::ObjectPath, bus);
    auto second = std::make_unique<TestInterface>(ZString(TestService::defaultName()),
                                                  TestService::ObjectPath, bus);
    ASSERT_TRUE(first.isValid()) << first.lastError().message().c_str();
    std::vector<ZString> firstHeard;
    ZObject::connect(
        &first, &TestInterface::Ping, &first,
        [&](const ZString &text, const ZDBusObjectPath &) { firstHeard.push_back(text); });
    first.property("Count"); // the daemon has taken the first match
    ZObject::connect(second.get(), &TestInterface::Ping, second.get(),
                     [](const ZString &, const ZDBusObjectPath &) {});
    ASSERT_TRUE(runLoopUntil([&] { return second->lastError().isValid(); }, 3000))
        << "the refused match went unnoticed";
    EXPECT_EQ(second->lastError().name(), ZString("org.freedesktop.DBus.Error.LimitsExceeded"));

    // The shared connection survives the refusal, and the refused proxy takes
    // nothing of the first one's with it when it goes.
    second.reset();
    EXPECT_TRUE(bus.isConnected());
    EXPECT_TRUE(first.property("Count").isValid()) << first.lastError().message().c_str();
    ASSERT_TRUE(service.emitPing("still here", "/io/zuframework/Test/p"));
    EXPECT_TRUE(runLoopUntil([&] { return !firstHeard.empty(); }, 3000));
}

TEST(DBusRefusalTest, FlushReportsMessagesThatCouldNotBeWritten)
{
    OwnBus own;
    ASSERT_TRUE(own.daemon.isRunning()) << "dbus-daemon did not start";
    TestService service(TestService::defaultName(), own.daemon.address());
    ASSERT_TRUE(service.isReady());
    ZDBusConnection bus = ZDBusConnection::systemBus();
    TestInterface proxy(ZString(TestService::defaultName()), TestService::ObjectPath, bus);
    ASSERT_TRUE(proxy.isValid()) << proxy.lastError().message().c_str();
    EXPECT_TRUE(bus.flush()); // nothing queued

    // A daemon that reads nothing: the calls pile up in our write queue.
    kill(own.daemon.pid(), SIGSTOP);
    const ZString big(std::string(512 * 1024, 'x').c_str());
    std::vector<ZDBusPendingCall> calls;
    for (int i = 0; i < 48; ++i) // more than the socket buffers hold
        calls.push_back(proxy.Echo(big));
    own.daemon.kill();

    EXPECT_FALSE(bus.flush());
    EXPECT_TRUE(bus.lastError().isValid());
}
