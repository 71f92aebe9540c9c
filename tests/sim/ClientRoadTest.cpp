// The road of a client over the bus, the refusals, old Location objects and thresholds.
#include "SimFixture.h"

#include <chrono>
#include <thread>

namespace simtest {
namespace {

using Road = SimFixture;

TEST_F(Road, WholeRoadOfOneClient)
{
    startSimulator();
    const std::string path = client->getClient();
    ASSERT_EQ(path, "/org/freedesktop/GeoClue2/Client/1");
    EXPECT_EQ(client->getClient(), path);
    // Nothing has been set yet: the source is at level 8 (exact), while a new client asks for
    // level 4 (city).
    EXPECT_EQ(client->getUint(managerPath, managerInterface, "AvailableAccuracyLevel"), 8u);
    EXPECT_EQ(client->getUint(path, clientInterface, "RequestedAccuracyLevel"), 4u);

    EXPECT_EQ(client->setString(path, "DesktopId", "zu-sim-test"), "");
    EXPECT_EQ(client->setUint(path, "TimeThreshold", 0), "");
    // A client that stays at level 4 gets no position from a source at level 8, so the request has
    // to be raised before the fix is published.
    EXPECT_EQ(client->setUint(path, "RequestedAccuracyLevel", 8), "");
    EXPECT_EQ(client->getString(path, clientInterface, "DesktopId"), "zu-sim-test");
    EXPECT_EQ(client->getUint(path, clientInterface, "RequestedAccuracyLevel"), 8u);
    std::string error;
    client->call(path, clientInterface, "Start", &error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(client->getBool(path, clientInterface, "Active"), true);
    EXPECT_EQ(client->getBool(managerPath, managerInterface, "InUse"), true);
    // An object path cannot be empty, so "/" stands for no location until the first fix arrives.
    EXPECT_EQ(client->getPath(path, clientInterface, "Location"), "/");

    ASSERT_TRUE(
        control->publishLocation({{"Latitude", 48.8584},
                                  {"Longitude", 2.2945},
                                  {"Accuracy", 12.5},
                                  {"Altitude", 35.0},
                                  {"Speed", 1.5},
                                  {"Heading", 270.0},
                                  {"Description", std::string("Champ de Mars")},
                                  {"Timestamp", std::pair<uint64_t, uint64_t>(1700000000, 250)}}));
    // An assertion and not an expectation, because the next line indexes the first update.
    ASSERT_TRUE(client->waitForUpdates(1));
    const auto [oldPath, newPath] = client->updates()[0];
    EXPECT_EQ(oldPath, "/");
    // Location objects live below their client's path and are numbered from 1.
    EXPECT_EQ(newPath, path + "/Location/1");
    EXPECT_EQ(client->getPath(path, clientInterface, "Location"), newPath);

    // Exact comparison works because a double crosses the bus as its eight bytes, with no
    // conversion to text.
    EXPECT_EQ(client->getDouble(newPath, locationInterface, "Latitude"), 48.8584);
    EXPECT_EQ(client->getDouble(newPath, locationInterface, "Longitude"), 2.2945);
    EXPECT_EQ(client->getDouble(newPath, locationInterface, "Accuracy"), 12.5);
    EXPECT_EQ(client->getDouble(newPath, locationInterface, "Altitude"), 35.0);
    EXPECT_EQ(client->getDouble(newPath, locationInterface, "Speed"), 1.5);
    EXPECT_EQ(client->getDouble(newPath, locationInterface, "Heading"), 270.0);
    EXPECT_EQ(client->getString(newPath, locationInterface, "Description"), "Champ de Mars");
    const auto stamp = client->getStamp(newPath, locationInterface, "Timestamp");
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->seconds, 1700000000u);
    EXPECT_EQ(stamp->microseconds, 250u);

    client->call(path, clientInterface, "Stop", &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(client->getBool(path, clientInterface, "Active"), false);
    // Stop ends the activity but leaves the last location in place and readable.
    EXPECT_EQ(client->getPath(path, clientInterface, "Location"), newPath);
}

TEST_F(Road, LeftOutPropertiesAreServedAsUnknownAndGivenTypesAreKept)
{
    startSimulator();
    const std::string path = startedClient(*client);
    // Both values have the wrong type on purpose: the simulator passes them on as given, so that
    // programs can be tried against malformed data.
    ASSERT_TRUE(
        control->publishLocation({{"Latitude", std::string("north")}, {"Speed", int32_t{-3}}}));
    ASSERT_TRUE(client->waitForUpdates(1));
    const std::string location = client->updates()[0].second;
    std::string error;
    // The typed getter gives nullopt when the value has another type; reading the same property as
    // a string shows that it was served unchanged.
    EXPECT_EQ(client->getDouble(location, locationInterface, "Latitude", &error), std::nullopt);
    EXPECT_EQ(client->getString(location, locationInterface, "Latitude"), "north");
    // This is the lowest finite double, which marks an unknown altitude since a real one may be
    // negative. Heading uses -1 because real headings start at 0.
    EXPECT_EQ(client->getDouble(location, locationInterface, "Altitude"), -1.7976931348623157e+308);
    EXPECT_EQ(client->getDouble(location, locationInterface, "Heading"), -1.0);
    EXPECT_EQ(client->getDouble(location, locationInterface, "Accuracy"), 0.0);
    EXPECT_EQ(client->getString(location, locationInterface, "Description"), "");
    const auto stamp = client->getStamp(location, locationInterface, "Timestamp");
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->seconds, 0u);
    // The value went out as an int32, so reading it as a double fails instead of giving -3.0.
    EXPECT_EQ(client->getDouble(location, locationInterface, "Speed"), std::nullopt);

    // The property is normally an unsigned number; the control side can replace it with a string
    // too.
    ASSERT_TRUE(control->setProperty("Client", "TimeThreshold", std::string("soon")));
    EXPECT_EQ(client->getString(path, clientInterface, "TimeThreshold"), "soon");
}

TEST_F(Road, StartIsRefusedWithoutDesktopIdOrForADeniedOne)
{
    startSimulator({"--deny", "blocked-app"});
    // The plain getClient is needed here, as startedClient would already have set a DesktopId and
    // started the client.
    const std::string path = client->getClient();
    std::string error;
    client->call(path, clientInterface, "Start", &error);
    EXPECT_EQ(error, accessDenied);
    ASSERT_EQ(client->setString(path, "DesktopId", "blocked-app"), "");
    client->call(path, clientInterface, "Start", &error);
    EXPECT_EQ(error, accessDenied);
    EXPECT_EQ(client->getBool(path, clientInterface, "Active"), false);

    ASSERT_EQ(client->setString(path, "DesktopId", "allowed-app"), "");
    // The same client object can start after two refusals: a refusal is not remembered, only the
    // DesktopId at the time of the call counts.
    client->call(path, clientInterface, "Start", &error);
    EXPECT_EQ(error, "");
    client->call(path, clientInterface, "Start", &error);
    EXPECT_EQ(error, "") << "a second Start succeeds";
}

TEST_F(Road, AnotherPeerCannotTouchTheClient)
{
    startSimulator();
    const std::string path = startedClient(*client);
    ASSERT_TRUE(control->publish(1.0, 2.0));
    ASSERT_TRUE(client->waitForUpdates(1));
    const std::string location = client->updates()[0].second;

    // A second connection to the same bus has its own unique name, and that makes it a different
    // peer to the simulator.
    TestClient intruder(bus.address());
    EXPECT_NE(intruder.getClient(), path) << "GetClient is per peer";
    std::string error;
    intruder.call(path, clientInterface, "Stop", &error);
    EXPECT_EQ(error, accessDenied);
    intruder.getBool(path, clientInterface, "Active", &error);
    EXPECT_EQ(error, accessDenied);
    EXPECT_EQ(intruder.setString(path, "DesktopId", "other"), accessDenied);
    intruder.getDouble(location, locationInterface, "Latitude", &error);
    EXPECT_EQ(error, accessDenied);
    // The refused calls changed nothing: the DesktopId is still the one startedClient set, and the
    // refused Stop left the client active.
    EXPECT_EQ(client->getString(path, clientInterface, "DesktopId"), "zu-sim-test");
    EXPECT_EQ(client->getBool(path, clientInterface, "Active"), true);
}

TEST_F(Road, ClientOfAPeerThatLeavesIsDropped)
{
    startSimulator();
    std::string path;
    {
        // The inner scope destroys this peer, and the rest of the test depends on its connection
        // ending there.
        TestClient leaving(bus.address());
        path = startedClient(leaving);
    }
    // The client object goes once the simulator has seen the peer leave.
    std::string error;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // While the object exists, another peer's read is refused with access denied; once it is
        // gone the error changes. The loop polls for that change, as the departure reaches the
        // simulator at its own pace.
        client->getBool(path, clientInterface, "Active", &error);
    } while (error == accessDenied && std::chrono::steady_clock::now() < deadline);
    // Both checks are needed: an empty error would mean that the read was allowed, and access
    // denied that the object is still there.
    EXPECT_NE(error, "");
    EXPECT_NE(error, accessDenied);
    EXPECT_EQ(client->getBool(managerPath, managerInterface, "InUse"), false);
}

TEST_F(Road, OldLocationObjectsGoAwayThePreviousStays)
{
    startSimulator({"--stale-after", "100"});
    startedClient(*client);
    // The fixes get latitudes 10, 11 and 12, so a value read later tells which location object
    // answered.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(control->publish(10.0 + i, 20.0));
    ASSERT_TRUE(client->waitForUpdates(3));
    const std::string first = client->updates()[0].second;
    const std::string previous = client->updates()[1].second;
    const std::string current = client->updates()[2].second;
    std::string error;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The read succeeds until the object is removed, so the loop ends with the first error or
        // after 5 s.
        client->getDouble(first, locationInterface, "Latitude", &error);
    } while (error.empty() && std::chrono::steady_clock::now() < deadline);
    // Either name is accepted for a path that no longer has the object.
    EXPECT_TRUE(error == "org.freedesktop.DBus.Error.UnknownObject" ||
                error == "org.freedesktop.DBus.Error.UnknownMethod")
        << error;
    // The location just replaced must outlive the stale time, since the latest update signal still
    // names it as the old path.
    EXPECT_EQ(client->getDouble(previous, locationInterface, "Latitude"), 11.0);
    EXPECT_EQ(client->getDouble(current, locationInterface, "Latitude"), 12.0);
}

// One row describes two fixes, the thresholds set before them and whether the second is signalled.
// A threshold of 0 is off: the row "none" repeats the same place and time and is still signalled.
struct ThresholdCase
{
    // Becomes part of the test's name, so it must be unique and use only letters, digits and
    // underscores.
    const char *name;
    uint32_t distanceMetres;
    uint32_t timeSeconds;
    double latitudeStep; // degrees between fixes (0.001 is about 111 m)
    uint64_t secondsStep;
    bool signalled;
    // Last and with a default, so that rows where fractions of a second play no part can leave it
    // out.
    uint64_t microseconds[2] = {0, 0}; // of the two fixes' time stamps
};

class Thresholds : public SimFixture, public testing::WithParamInterface<ThresholdCase>
{};

TEST_P(Thresholds, SuppressFixesTooCloseToTheLastSignalledOne)
{
    const ThresholdCase &c = GetParam();
    startSimulator();
    const std::string path = startedClient(*client);
    ASSERT_EQ(client->setUint(path, "DistanceThreshold", c.distanceMetres), "");
    ASSERT_EQ(client->setUint(path, "TimeThreshold", c.timeSeconds), "");
    // Step 0 is the base fix and step 1 adds the row's differences; other steps would run past the
    // microseconds array. For "later_than_time" the stamps are 1700000000 and 1700000015, and the
    // latitudes 50.00 and 50.01.
    const auto fixAt = [&](int step) {
        return control->publishLocation(
            {{"Latitude", 50.0 + c.latitudeStep * step},
             {"Longitude", 8.0},
             {"Timestamp", std::pair<uint64_t, uint64_t>(1700000000 + c.secondsStep * step,
                                                         c.microseconds[step])}});
    };
    // The first fix has no predecessor to be too close to, so it is signalled in every row and is
    // the one the second is measured against.
    ASSERT_TRUE(fixAt(0));
    ASSERT_TRUE(fixAt(1));
    // A round trip from the client's connection: any signal sent before it has arrived.
    client->getBool(path, clientInterface, "Active");
    // Handles the signals that the round trip brought in, so that the count below includes them.
    client->dispatchPending();
    EXPECT_EQ(client->updates().size(), c.signalled ? 2u : 1u);
}

// A step of 0.001 degrees is about 111 m: too near for a threshold of 200 m, far enough for 100 m.
// "far_but_too_soon" moves about 1.1 km but only 5 s of the required 10 s, which shows that both
// thresholds must be met. In "next_whole_second" the stamps end in 0.9 and 1.2, which counts as 1
// s; in "same_whole_second" 0.1 and 0.9 count as 0 s.
INSTANTIATE_TEST_SUITE_P(
    Cases, Thresholds,
    testing::Values(ThresholdCase{"none", 0, 0, 0.0, 0, true},
                    ThresholdCase{"nearer_than_distance", 200, 0, 0.001, 60, false},
                    ThresholdCase{"farther_than_distance", 100, 0, 0.001, 60, true},
                    ThresholdCase{"sooner_than_time", 0, 10, 0.01, 5, false},
                    ThresholdCase{"later_than_time", 0, 10, 0.01, 15, true},
                    ThresholdCase{"far_but_too_soon", 100, 10, 0.01, 5, false},
                    // Whole seconds of the time stamps count: 0.3 s apart, but the next second.
                    ThresholdCase{"next_whole_second", 0, 1, 0.01, 1, true, {900000, 200000}},
                    ThresholdCase{"same_whole_second", 0, 1, 0.01, 0, false, {100000, 900000}}),
    [](const auto &param) { return std::string(param.param.name); });

} // namespace
} // namespace simtest
