// Bus signals: subscription on connect, delivery from the loop, and the sender check.
#include "BusFixture.h"
#include "TestInterface.h"

#include <memory>
#include <vector>

namespace {

struct Received
{
    std::vector<std::pair<ZString, ZString>> pings;
    void listen(TestInterface &proxy)
    {
        ZObject::connect(&proxy, &TestInterface::Ping, &proxy,
                         [this](const ZString &text, const ZDBusObjectPath &path) {
                             pings.emplace_back(text, path.path());
                         });
    }
};

// A round trip on our connection: the daemon has handled the match by then.
void syncWith(TestInterface &proxy)
{
    proxy.property("Count");
}

} // namespace

using DBusSignalTest = BusFixture;

TEST_F(DBusSignalTest, DeliveredFromTheLoopAfterASynchronousCall)
{
    TestInterface proxy(serviceName, TestService::ObjectPath, bus);
    Received received;
    received.listen(proxy);
    syncWith(proxy);

    ASSERT_TRUE(service.emitPing("hello", "/a/b"));
    // This read pulls the signal into sd-bus's queue, with nothing left on the socket.
    syncWith(proxy);
    EXPECT_TRUE(received.pings.empty()) << "emitted inside the synchronous call";
    ASSERT_TRUE(runLoopUntil([&] { return !received.pings.empty(); }));
    EXPECT_EQ(received.pings.front(), std::make_pair(ZString("hello"), ZString("/a/b")));
}

TEST_F(DBusSignalTest, ForgedSignalsFromAnotherPeerAreDropped)
{
    TestService forger(""); // same object and interface, no name
    ASSERT_TRUE(forger.isReady());
    TestInterface proxy(serviceName, TestService::ObjectPath, bus);
    Received received;
    received.listen(proxy);
    syncWith(proxy);

    ASSERT_TRUE(forger.emitPing("forged broadcast", "/f"));
    ASSERT_TRUE(forger.emitPing("forged unicast", "/f", bus.baseService().toStdString()));
    ASSERT_TRUE(forger.run([](sd_bus *) {})); // everything it sent is out
    runLoopFor(200);
    ASSERT_TRUE(service.emitPing("genuine", "/g"));
    ASSERT_TRUE(runLoopUntil([&] { return !received.pings.empty(); }));
    runLoopFor(100);
    ASSERT_EQ(received.pings.size(), 1U);
    EXPECT_EQ(received.pings.front().first, ZString("genuine"));
}

TEST_F(DBusSignalTest, ArgumentsThatDoNotConvertDropTheSignal)
{
    TestInterface proxy(serviceName, TestService::ObjectPath, bus);
    Received received;
    received.listen(proxy);
    syncWith(proxy);
    ASSERT_TRUE(service.run([](sd_bus *b) {
        sd_bus_emit_signal(b, TestService::ObjectPath, TestService::Interface, "Ping", "ss", "text",
                           "not a path");
    }));
    ASSERT_TRUE(service.emitPing("good", "/g"));
    ASSERT_TRUE(runLoopUntil([&] { return !received.pings.empty(); }));
    runLoopFor(100);
    ASSERT_EQ(received.pings.size(), 1U);
    EXPECT_EQ(received.pings.front().first, ZString("good"));
}

TEST_F(DBusSignalTest, NothingArrivesAfterDisconnectOrDestruction)
{
    auto proxy = std::make_unique<TestInterface>(serviceName, TestService::ObjectPath, bus);
    Received received;
    received.listen(*proxy);
    syncWith(*proxy);
    ZObject::disconnect(proxy.get(), &TestInterface::Ping);
    ASSERT_TRUE(service.emitPing("after disconnect", "/a"));
    runLoopFor(200);
    EXPECT_TRUE(received.pings.empty());

    // A signal already recorded for a proxy that is then destroyed is dropped.
    received.listen(*proxy);
    syncWith(*proxy);
    ASSERT_TRUE(service.emitPing("queued", "/q"));
    syncWith(*proxy);
    ZEventDispatcher::instance()->processEvents(0); // records it and posts the emission
    proxy.reset();
    runLoopFor(200);
    EXPECT_TRUE(received.pings.empty());
}
