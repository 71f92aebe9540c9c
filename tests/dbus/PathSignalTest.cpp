// A signal of object paths handed to a receiver unconverted: the arrivals a
// connection to the signal gets, with the same values, in the same order, under
// the same sender check and backlog bound, and safe against a receiver that
// deletes the proxy or replaces itself.
#include "BusFixture.h"
#include "TestInterface.h"

#include <zu/core/ZTimer.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Paths = std::vector<std::string>;

// A round trip on our connection: what the service sent before has arrived,
// been checked and been posted by the time it returns.
void syncWith(TestInterface &proxy)
{
    proxy.property("Count");
}

// Moved with the arguments `args`, one per type code of `signature`, each
// appended as the text it is: from `sender`, broadcast or sent straight to
// `destination`.
bool emitMoved(TestService &sender, const std::string &signature, const Paths &args,
               const std::string &destination = {})
{
    return sender.emitSignal(
        "Moved",
        [&](sd_bus_message *m) {
            int r = 0;
            for (std::size_t i = 0; r >= 0 && i < signature.size(); ++i)
                r = sd_bus_message_append_basic(m, signature[i], args[i].c_str());
            return r;
        },
        destination);
}

// What a receiver of unconverted paths got, each arrival joined as "from>to".
ZDBusAbstractInterface::ObjectPathSignalReceiver recordInto(Paths &arrivals)
{
    return [&arrivals](std::span<const std::string_view> paths) {
        arrivals.push_back(std::string(paths[0]) + ">" + std::string(paths[1]));
    };
}

void connectInto(TestInterface &proxy, Paths &arrivals)
{
    ZObject::connect(&proxy, &TestInterface::Moved, &proxy,
                     [&arrivals](const ZDBusObjectPath &from, const ZDBusObjectPath &to) {
                         arrivals.push_back(from.path().toStdString() + ">" +
                                            to.path().toStdString());
                     });
}

} // namespace

using DBusPathSignalTest = BusFixture;

TEST_F(DBusPathSignalTest, ReceiverGetsWhatAConnectionGets)
{
    struct Emission
    {
        const char *signature;
        Paths args;
    };
    const std::vector<Emission> emissions = {
        {"oo", {"/a", "/org/x_1/Location/2"}}, // delivered
        {"oo", {"/", "/b"}},                   // delivered: the root is a path
        {"os", {"/a", "/b"}},                  // a string where a path is declared
        {"ss", {"/a", "/b"}},                  // strings that read as paths
        {"o", {"/a"}},                         // one argument short
        {"ooo", {"/a", "/b", "/c"}},           // one argument more
        {"oos", {"/a", "/b", "c"}},            // one more of another type
        {"", {}},                              // none
        {"oo", {"/c", "/d"}},                  // delivered, after all of them
    };
    const Paths expected = {"/a>/org/x_1/Location/2", "/>/b", "/c>/d"};

    TestInterface slow(serviceName, TestService::ObjectPath, bus);
    TestInterface fast(serviceName, TestService::ObjectPath, bus);
    TestInterface both(serviceName, TestService::ObjectPath, bus);
    Paths bySlow, byFast, bothConnected, bothReceived;
    connectInto(slow, bySlow);
    ASSERT_TRUE(fast.setObjectPathSignalReceiver("Moved", recordInto(byFast)));
    connectInto(both, bothConnected);
    ASSERT_TRUE(both.setObjectPathSignalReceiver("Moved", recordInto(bothReceived)));
    syncWith(slow);

    for (const Emission &emission : emissions)
        ASSERT_TRUE(emitMoved(service, emission.signature, emission.args)) << emission.signature;
    ASSERT_TRUE(runLoopUntil([&] {
        return bySlow.size() >= expected.size() && byFast.size() >= expected.size() &&
               bothReceived.size() >= expected.size();
    }));
    runLoopFor(50);
    EXPECT_EQ(bySlow, expected);
    EXPECT_EQ(byFast, expected);
    EXPECT_EQ(bothConnected, expected);
    EXPECT_EQ(bothReceived, expected);
}

TEST_F(DBusPathSignalTest, ArrivalsFromAnotherPeerAreDropped)
{
    TestService forger(""); // same object and interface, no name
    ASSERT_TRUE(forger.isReady());
    TestInterface proxy(serviceName, TestService::ObjectPath, bus);
    Paths arrivals;
    ASSERT_TRUE(proxy.setObjectPathSignalReceiver("Moved", recordInto(arrivals)));
    syncWith(proxy);

    ASSERT_TRUE(emitMoved(forger, "oo", {"/f", "/broadcast"}));
    ASSERT_TRUE(emitMoved(forger, "oo", {"/f", "/unicast"}, bus.baseService().toStdString()));
    ASSERT_TRUE(forger.run([](sd_bus *) {})); // everything it sent is out
    runLoopFor(100);
    ASSERT_TRUE(emitMoved(service, "oo", {"/g", "/genuine"}));
    ASSERT_TRUE(runLoopUntil([&] { return !arrivals.empty(); }));
    runLoopFor(50);
    EXPECT_EQ(arrivals, Paths{"/g>/genuine"});
}

// Five arrive before the loop runs, with room for two: the two newest are
// handed on, oldest first, each in a round of the loop of its own (a timer the
// first one starts fires before the second), and the three are counted.
TEST_F(DBusPathSignalTest, BacklogKeepsTheNewestAndCountsTheSuperseded)
{
    TestInterface proxy(serviceName, TestService::ObjectPath, bus);
    proxy.setSignalBacklogLimit("Moved", 2);
    Paths events;
    ASSERT_TRUE(
        proxy.setObjectPathSignalReceiver("Moved", [&](std::span<const std::string_view> paths) {
            events.emplace_back(paths[1]);
            if (events.size() == 1)
                ZTimer::singleShot(0, &proxy, [&events] { events.emplace_back("timer"); });
        }));
    syncWith(proxy);

    for (int i = 1; i <= 5; ++i)
        ASSERT_TRUE(emitMoved(service, "oo", {"/old", "/new/" + std::to_string(i)}));
    syncWith(proxy); // records all five before the loop gets to any
    EXPECT_TRUE(events.empty());
    ASSERT_TRUE(runLoopUntil([&] { return events.size() >= 3; }));
    runLoopFor(50);
    EXPECT_EQ(events, (Paths{"/new/4", "timer", "/new/5"}));
    EXPECT_EQ(proxy.takeDroppedSignalCount("Moved"), 3U);
    EXPECT_EQ(proxy.takeDroppedSignalCount("Moved"), 0U);
}

// With arrivals still waiting, the receiver deletes the proxy, or replaces
// itself: nothing is handed to what is gone, with or without a backlog bound.
TEST_F(DBusPathSignalTest, ReceiverMayDeleteTheProxyOrReplaceItself)
{
    for (const std::size_t limit : {std::size_t{0}, std::size_t{4}}) {
        SCOPED_TRACE(limit);
        auto proxy = std::make_unique<TestInterface>(serviceName, TestService::ObjectPath, bus);
        proxy->setSignalBacklogLimit("Moved", limit);
        int deleting = 0;
        ASSERT_TRUE(
            proxy->setObjectPathSignalReceiver("Moved", [&](std::span<const std::string_view>) {
                ++deleting;
                proxy.reset();
            }));
        syncWith(*proxy);
        ASSERT_TRUE(emitMoved(service, "oo", {"/a", "/1"}));
        ASSERT_TRUE(emitMoved(service, "oo", {"/a", "/2"}));
        syncWith(*proxy);
        ASSERT_TRUE(runLoopUntil([&] { return !proxy; }));
        runLoopFor(50);
        EXPECT_EQ(deleting, 1);

        TestInterface replacing(serviceName, TestService::ObjectPath, bus);
        replacing.setSignalBacklogLimit("Moved", limit);
        Paths byFirst, bySecond;
        ASSERT_TRUE(replacing.setObjectPathSignalReceiver(
            "Moved", [&, tag = std::string("first")](std::span<const std::string_view> paths) {
                replacing.setObjectPathSignalReceiver("Moved", recordInto(bySecond));
                byFirst.push_back(tag + std::string(paths[1])); // its capture is still there
            }));
        syncWith(replacing);
        ASSERT_TRUE(emitMoved(service, "oo", {"/a", "/1"}));
        ASSERT_TRUE(emitMoved(service, "oo", {"/a", "/2"}));
        ASSERT_TRUE(runLoopUntil([&] { return !bySecond.empty(); }));
        EXPECT_EQ(byFirst, Paths{"first/1"});
        EXPECT_EQ(bySecond, Paths{"/a>/2"});
    }
}

TEST_F(DBusPathSignalTest, OnlyForSignalsOfPathsAndAnEmptyOneUnsubscribes)
{
    TestInterface proxy(serviceName, TestService::ObjectPath, bus);
    Paths arrivals;
    EXPECT_FALSE(proxy.setObjectPathSignalReceiver("Ping", recordInto(arrivals))); // a string too
    EXPECT_FALSE(proxy.setObjectPathSignalReceiver("Nothing", recordInto(arrivals)));
    EXPECT_FALSE(proxy.setObjectPathSignalReceiver("destroyed", recordInto(arrivals)));
    EXPECT_TRUE(proxy.setPath("/elsewhere")) << "nothing subscribed";
    EXPECT_TRUE(proxy.setPath(TestService::ObjectPath));

    ASSERT_TRUE(proxy.setObjectPathSignalReceiver("Moved", recordInto(arrivals)));
    EXPECT_FALSE(proxy.setPath("/elsewhere")) << "the match names the path";
    ASSERT_TRUE(proxy.setObjectPathSignalReceiver("Moved", nullptr));
    EXPECT_TRUE(proxy.setPath("/elsewhere")) << "unsubscribed";
    EXPECT_TRUE(proxy.setPath(TestService::ObjectPath));
    syncWith(proxy);
    ASSERT_TRUE(emitMoved(service, "oo", {"/a", "/b"}));
    runLoopFor(100);
    EXPECT_TRUE(arrivals.empty());
}
