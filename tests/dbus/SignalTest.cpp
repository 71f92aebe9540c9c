// Bus signals: subscription on connect, delivery from the loop, and the sender check.
#include "BusFixture.h"
#include "TestInterface.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Checks how signals travel from TestService, on its own thread and connection, to a TestInterface
// proxy on the fixture's connection. The delivery tests connect a Received, call syncWith so that
// the match is in place before anything is sent, let the service emit, and then run the event loop
// and look at the recorded pings. The connected lambda holds the address of its Received, so that
// object has to be alive whenever the loop can deliver. The last test counts the daemon's match
// rules instead of pings.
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

// The match rules the daemon holds for `connection` that mention `word`.
int countMatchRules(const ZString &connection, const std::string &word)
{
    // Asks over a connection of its own, so the query adds nothing to the rules of the connection
    // under test. If opening, calling or entering the reply fails, the count stays 0.
    sd_bus *bus = nullptr;
    sd_bus_message *reply = nullptr;
    int count = 0;
    if (sd_bus_open_system(&bus) >= 0 &&
        sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus.Debug.Stats", "GetAllMatchRules", nullptr, &reply,
                           "") >= 0 &&
        sd_bus_message_enter_container(reply, 'a', "{sas}") > 0) {
        while (sd_bus_message_enter_container(reply, 'e', "sas") > 0) {
            const char *name = nullptr;
            char **rules = nullptr;
            sd_bus_message_read(reply, "s", &name);
            // This allocates the array and each string, so both are freed below; `name` points
            // into the reply and is not.
            sd_bus_message_read_strv(reply, &rules);
            for (char **rule = rules; rule && *rule; ++rule) {
                if (connection == ZString(name) &&
                    std::string(*rule).find(word) != std::string::npos)
                    ++count;
                free(*rule);
            }
            free(rules);
            sd_bus_message_exit_container(reply);
        }
    }
    // Both calls accept null, so this also serves the paths where opening or calling failed.
    sd_bus_message_unref(reply);
    sd_bus_flush_close_unref(bus);
    return count;
}

} // namespace

using DBusSignalTest = BusFixture;

TEST_F(DBusSignalTest, DeliveredFromTheLoopAfterASynchronousCall)
{
    TestInterface proxy(serviceName, TestService::ObjectPath, bus);
    Received received;
    received.listen(proxy);
    syncWith(proxy);

    // emitPing returns after a flush, so the signal leaves the service's connection ahead of the
    // reply to the read that follows. The proxy's connection therefore meets the signal while it
    // still waits for that reply.
    ASSERT_TRUE(service.emitPing("hello", "/a/b"));
    // This read meets the signal on its way and records it, but emits nothing.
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
    // A message with a destination reaches that connection without any match rule, so only a check
    // on the receiving side can drop it.
    ASSERT_TRUE(forger.emitPing("forged unicast", "/f", bus.baseService().toStdString()));
    ASSERT_TRUE(forger.run([](sd_bus *) {})); // everything it sent is out
    runLoopFor(200);
    // The genuine ping shows that the receiver still works. Had a forged one got through, it would
    // be first in the list, and the checks on size and text would fail.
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
    // Built by hand with signature "ss", because emitPing appends the path as type "o", which
    // sd-bus refuses for text that is no object path. The valid ping sent next must be the only
    // one recorded.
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
    // The disconnect above gave up the match, so the new connection needs its own round trip
    // before the emission.
    syncWith(*proxy);
    ASSERT_TRUE(service.emitPing("queued", "/q"));
    syncWith(*proxy); // its wait records the signal on the way and posts the emission
    proxy.reset();
    runLoopFor(200);
    EXPECT_TRUE(received.pings.empty());
}

TEST_F(DBusSignalTest, MatchLivesAsLongAsItsReceivers)
{
    TestInterface keeper(serviceName, "/keeper", bus); // for round trips, keeps the name tracked
    const ZString self = bus.baseService();
    const std::string ping = "member='Ping'";
    auto proxy = std::make_unique<TestInterface>(serviceName, TestService::ObjectPath, bus);
    Received first;
    Received second;
    first.listen(*proxy);
    second.listen(*proxy);
    syncWith(keeper);
    // Two receivers of one signal share a single rule: the count is 1, not 2.
    EXPECT_EQ(countMatchRules(self, ping), 1);

    ZObject::disconnect(proxy.get(), &TestInterface::Ping);
    syncWith(keeper);
    EXPECT_EQ(countMatchRules(self, ping), 0);

    first.listen(*proxy);
    syncWith(keeper);
    EXPECT_EQ(countMatchRules(self, ping), 1);
    proxy.reset();
    syncWith(keeper);
    EXPECT_EQ(countMatchRules(self, ping), 0);
    // The keeper still follows the same service name, so one owner rule outlives the destroyed
    // proxy.
    EXPECT_EQ(countMatchRules(self, "NameOwnerChanged"), 1);
}
