// Fault injection and the call log of the control interface.
#include "SimFixture.h"
#include <support/BusConnection.h>

#include <chrono>
#include <systemd/sd-bus.h>

namespace simtest {
namespace {

using Faults = SimFixture;

// Each test starts the simulator, then uses `control` to arm a fault or read the log and `client`
// to make the application's calls. A fault is keyed by a method's name, or by "Get:" and a
// property's name for a read. The first matching call uses it up, so the fault tests go on to show
// a call that is served normally. The log tests compare what the simulator wrote down with the
// calls just made, filtered by the caller's unique bus name.
TEST_F(Faults, FailNextFailsOnlyTheNextCallOfThatMember)
{
    startSimulator();
    const std::string path = client->getClient();
    ASSERT_EQ(client->setString(path, "DesktopId", "zu-sim-test"), "");
    ASSERT_TRUE(control->failNext("Start", "org.freedesktop.DBus.Error.Failed", "no fix today"));
    // Both faults are armed before either call is made, so this also shows that faults for
    // different members wait side by side without replacing each other.
    ASSERT_TRUE(control->failNext("Get:AvailableAccuracyLevel", "com.example.Broken", "broken"));
    std::string error;
    client->call(path, clientInterface, "Start", &error);
    EXPECT_EQ(error, "org.freedesktop.DBus.Error.Failed");
    // The failed Start must have had no effect: the client is still inactive, and the second Start
    // is the one that works.
    EXPECT_EQ(client->getBool(path, clientInterface, "Active"), false);
    client->call(path, clientInterface, "Start", &error);
    EXPECT_EQ(error, "");
    client->getUint(managerPath, managerInterface, "AvailableAccuracyLevel", &error);
    EXPECT_EQ(error, "com.example.Broken");
    EXPECT_EQ(client->getUint(managerPath, managerInterface, "AvailableAccuracyLevel"), 8u);
    EXPECT_FALSE(control->failNext("Stop", "not a name", "x")) << "invalid error names are refused";
}

TEST_F(Faults, DelayNextHoldsTheReplyWhileOthersAreServed)
{
    startSimulator();
    ASSERT_TRUE(control->delayNext("GetClient", 800));
    sd_bus *bus = nullptr;
    ASSERT_GE(zutest::openBusAt(this->bus.address(), &bus), 0);
    bool replied = false;
    const auto started = std::chrono::steady_clock::now();
    // The null slot leaves the pending call in the care of the connection. The callback writes
    // through `&replied`, so that variable has to live until the connection is closed at the end.
    ASSERT_GE(sd_bus_call_method_async(
                  bus, nullptr, "org.freedesktop.GeoClue2", managerPath, managerInterface,
                  "GetClient",
                  [](sd_bus_message *, void *userdata, sd_bus_error *) {
                      *static_cast<bool *>(userdata) = true;
                      return 0;
                  },
                  &replied, ""),
              0);
    // The call may still sit in this connection's output queue. It has to reach the simulator
    // before the other peer asks, or the read below would not overlap with the held reply.
    sd_bus_flush(bus);
    // Another peer is answered at once meanwhile.
    EXPECT_EQ(client->getUint(managerPath, managerInterface, "AvailableAccuracyLevel"), 8u);
    // 700 ms is below the delay of 800 ms, so a read that had to queue behind the held GetClient
    // would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(700));
    while (!replied && std::chrono::steady_clock::now() - started < std::chrono::seconds(5)) {
        // Waiting is right only when nothing is left to process. The wait ends after 100000
        // microseconds, so the 5 s limit is checked about every 0.1 s even if no reply comes.
        if (sd_bus_process(bus, nullptr) == 0)
            sd_bus_wait(bus, 100000);
    }
    EXPECT_TRUE(replied);
    // The clock started before the call was sent, so the whole delay lies within the measured
    // time; 750 instead of 800 leaves 50 ms of tolerance.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(750));
    sd_bus_flush_close_unref(bus);
}

TEST_F(Faults, DropNextNeverReplies)
{
    startSimulator();
    const std::string path = startedClient(*client);
    ASSERT_TRUE(control->dropNext("Stop"));
    std::string error;
    // The explicit time limit makes the client give up early, so the error comes from the caller's
    // side and not from an answer of the simulator.
    client->call(path, clientInterface, "Stop", &error, 300'000);
    EXPECT_EQ(error, "org.freedesktop.DBus.Error.Timeout");
    client->call(path, clientInterface, "Stop", &error);
    EXPECT_EQ(error, "") << "only the next call is dropped";
}

TEST_F(Faults, CallLogRecordsTheApplicationsCallsInOrder)
{
    startSimulator();
    const std::string path = client->getClient();
    ASSERT_EQ(client->setString(path, "DesktopId", "zu-sim-test"), "");
    ASSERT_EQ(client->setUint(path, "TimeThreshold", 5), "");
    ASSERT_EQ(client->setUint(path, "RequestedAccuracyLevel", 8), "");
    client->getUint(managerPath, managerInterface, "AvailableAccuracyLevel");
    std::string error;
    client->call(path, clientInterface, "Start", &error);
    ASSERT_TRUE(control->publish(1.0, 2.0)); // control calls are not logged
    ASSERT_TRUE(client->waitForUpdates(1));
    client->getDouble(client->updates()[0].second, locationInterface, "Latitude");
    // A second peer adds one entry under another sender, which tells the filtered log from the
    // full one.
    TestClient other(bus.address());
    other.getBool(managerPath, managerInterface, "InUse");

    const std::string me = client->uniqueName();
    const auto log = control->callLogFrom(me);
    ASSERT_EQ(log.size(), 7u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"GetClient", ""},
        {"Set:DesktopId", "zu-sim-test"},
        {"Set:TimeThreshold", "5"},
        {"Set:RequestedAccuracyLevel", "8"},
        {"Get:AvailableAccuracyLevel", ""},
        {"Start", ""},
        {"Get:Latitude", ""}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(log[i].sender, me);
        EXPECT_EQ(log[i].member, expected[i].first) << i;
        EXPECT_EQ(log[i].arguments, expected[i].second) << i;
    }
    // Seven calls of `client` and one of `other` make eight; publish and the reading of the log
    // add none.
    EXPECT_EQ(control->callLog().size(), 8u);
    ASSERT_TRUE(control->reset());
    EXPECT_TRUE(control->callLog().empty());
    EXPECT_EQ(client->getBool(path, clientInterface, "Active"), true) << "Reset keeps clients";
}

// A peer that sends huge names and values must not fill the simulator's
// memory through the call log: each entry keeps a few hundred bytes of them.
TEST_F(Faults, CallLogKeepsOnlyTheStartOfHugeNamesAndValues)
{
    startSimulator();
    const std::string path = client->getClient();
    const std::string huge(1 << 20, 'x');
    // Made by hand: sd-bus's own Get refuses a name that long before sending.
    sd_bus_error error = SD_BUS_ERROR_NULL;
    EXPECT_LT(sd_bus_call_method(client->bus(), "org.freedesktop.GeoClue2", path.c_str(),
                                 "org.freedesktop.DBus.Properties", "Get", &error, nullptr, "ss",
                                 clientInterface, huge.c_str()),
              0);
    EXPECT_STREQ(error.name, "org.freedesktop.DBus.Error.InvalidArgs");
    sd_bus_error_free(&error);
    ASSERT_EQ(client->setString(path, "DesktopId", huge), "");

    const auto log = control->callLogFrom(client->uniqueName());
    ASSERT_EQ(log.size(), 3u);
    for (const zutest::CallRecord &call : log) {
        // The limit covers name and value together, whichever of the two was huge: the Get has a
        // long member, the Set a long argument.
        EXPECT_LT(call.member.size() + call.arguments.size(), 400u) << call.member.substr(0, 20);
    }
    EXPECT_EQ(log[1].member.rfind("Get:xxx", 0), 0u);
    EXPECT_NE(log[1].member.find("more bytes"), std::string::npos) << "the cut is visible";
    EXPECT_EQ(log[2].member, "Set:DesktopId");
    // The value has 1 << 20 = 1048576 bytes, and 1048576 - 1048320 = 256 of them are kept before
    // the note.
    EXPECT_NE(log[2].arguments.find("(1048320 more bytes)"), std::string::npos);
}

} // namespace
} // namespace simtest
