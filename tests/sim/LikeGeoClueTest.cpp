// What the simulator does as GeoClue 2.6 does: error answers, accuracy
// levels, the contents of fixes from a receiver's sentences; and the checks
// that keep one peer from harming another.
#include "SimFixture.h"

#include <support/ChildProgram.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace simtest {
namespace {

// Drives a running simulator from one or more D-Bus peers and compares error names, property
// values and signals with fixed expectations. Small helpers turn raw sd-bus calls into a name or a
// count that can be compared, and `gga` writes receiver sentences for a track to replay. Signals
// arrive on their own time, so a test first waits for a number of updates or makes a round trip on
// the connection concerned, and only then looks. The last test does without the fixture: it runs a
// whole scripted session as a child program and compares its transcript.
constexpr const char *service = "org.freedesktop.GeoClue2";
constexpr const char *properties = "org.freedesktop.DBus.Properties";
constexpr const char *invalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
constexpr const char *unknownMethod = "org.freedesktop.DBus.Error.UnknownMethod";

// The error name of a call ("" on success); `entries` gets the number of
// entries of an a{sv} reply.
template <typename... Args>
std::string callError(TestClient &peer, const std::string &path, const char *interface,
                      const char *member, const char *types, Args... args)
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message *reply = nullptr;
    // The arguments go through C varargs, so they must match `types` exactly: C strings for "s"
    // and "o", never a std::string.
    const int r = sd_bus_call_method(peer.bus(), service, path.c_str(), interface, member, &error,
                                     &reply, types, args...);
    // The name is copied before the error that owns it is freed. The "errno" fallback keeps a
    // failure without a D-Bus name from looking like the empty string of a success.
    std::string name = r >= 0 ? "" : (error.name ? error.name : "errno");
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return name;
}

// The number of properties that GetAll gives `peer`, or -1 on an error.
int propertyCount(TestClient &peer, const std::string &path, const char *interface)
{
    sd_bus_message *reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int count = -1;
    // The count leaves -1 only after the call has succeeded and the array was entered, so an empty
    // answer (0) and a refused one (-1) stay distinct.
    if (sd_bus_call_method(peer.bus(), service, path.c_str(), properties, "GetAll", &error, &reply,
                           "s", interface) >= 0 &&
        sd_bus_message_enter_container(reply, 'a', "{sv}") > 0) {
        count = 0;
        // Skipping returns a positive value for each entry passed over and 0 at the end of the
        // array.
        while (sd_bus_message_skip(reply, "{sv}") > 0)
            ++count;
    }
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return count;
}

using LikeGeoClue = SimFixture;

TEST_F(LikeGeoClue, AnswersErrorsAsTheRealService)
{
    startSimulator({"--agent-whitelist", "agent-one,agent-two"});
    const std::string path = startedClient(*client);
    TestClient other(bus.address());
    // The calls run while this array is initialised, from top to bottom, and the loop below only
    // compares the collected answers. All cases share one simulator, so the client made above has
    // to survive every one of them for the later checks to hold.
    struct Case
    {
        const char *what;
        std::string got;
        const char *expected;
    } cases[] = {
        {"unknown property",
         callError(*client, path, properties, "Get", "ss", clientInterface, "Nope"), invalidArgs},
        {"unknown interface", callError(*client, path, properties, "Get", "ss", "a.B", "DesktopId"),
         invalidArgs},
        {"empty interface", callError(*client, path, properties, "Get", "ss", "", "DesktopId"),
         invalidArgs},
        {"read-only property", client->setString(path, "Location", "/"), invalidArgs},
        {"wrong type", client->setString(path, "TimeThreshold", "soon"), invalidArgs},
        {"another peer's Get",
         callError(other, path, properties, "Get", "ss", clientInterface, "Active"), accessDenied},
        {"another peer's Start", callError(other, path, clientInterface, "Start", ""),
         accessDenied},
        {"DeleteClient of another peer's",
         callError(other, managerPath, managerInterface, "DeleteClient", "o", path.c_str()), ""},
        {"DeleteClient of no client",
         callError(other, managerPath, managerInterface, "DeleteClient", "o",
                   "/org/freedesktop/GeoClue2/Client/99"),
         ""},
        {"DeleteClient of another path",
         callError(other, managerPath, managerInterface, "DeleteClient", "o", "/nowhere"), ""},
        {"AddAgent off the list",
         callError(other, managerPath, managerInterface, "AddAgent", "s", "geoclue-demo-agent"),
         accessDenied},
        {"AddAgent on the list",
         callError(other, managerPath, managerInterface, "AddAgent", "s", "agent-two"), ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;
    // Get by another peer is refused with an error, but GetAll succeeds with nothing in it; -1
    // here would mean that it had been refused too.
    EXPECT_EQ(propertyCount(other, path, clientInterface), 0) << "another peer's GetAll is empty";
    EXPECT_EQ(propertyCount(*client, path, clientInterface), 6);
    EXPECT_EQ(client->getBool(path, clientInterface, "Active"), true)
        << "another peer's DeleteClient did nothing";

    // The owner gets the same empty success as the other peer did above. Only the calls that
    // follow tell a real deletion from an ignored one.
    EXPECT_EQ(callError(*client, managerPath, managerInterface, "DeleteClient", "o", path.c_str()),
              "");
    std::string error;
    client->getBool(path, clientInterface, "Active", &error);
    EXPECT_EQ(error, unknownMethod) << "a deleted client is gone";
    client->call(path, clientInterface, "Start", &error);
    EXPECT_EQ(error, unknownMethod);
}

// One row of the accuracy table: what the sources offer, what the client asks for, and whether a
// published fix reaches it.
struct LevelCase
{
    // Becomes part of the test's name, so it must be unique in the list and hold only letters,
    // digits and underscores.
    const char *name;
    // Given to the simulator as --source-level and expected back unchanged as
    // AvailableAccuracyLevel.
    uint32_t sourceLevel;
    uint32_t requested;
    bool served;
};

class AccuracyLevels : public SimFixture, public testing::WithParamInterface<LevelCase>
{};

TEST_P(AccuracyLevels, AClientGetsFixesOnlyWhenItsLevelAdmitsTheSources)
{
    const LevelCase &c = GetParam();
    startSimulator({"--source-level", std::to_string(c.sourceLevel)});
    EXPECT_EQ(client->getUint(managerPath, managerInterface, "AvailableAccuracyLevel"),
              c.sourceLevel);
    const std::string path = startedClient(*client);
    // The client is already started at this point. The level has to be set before publish, since
    // it decides whether that fix is passed on.
    ASSERT_EQ(client->setUint(path, "RequestedAccuracyLevel", c.requested), "");
    ASSERT_TRUE(control->publish(1.0, 2.0));
    // A round trip from the client's connection: any signal sent before it has arrived.
    client->getBool(path, clientInterface, "Active");
    // The round trip brings the signals as far as this connection; they are dispatched here so
    // that `updates()` counts them. Without both steps a count of 0 could just mean that the
    // signal was still on its way.
    client->dispatchPending();
    EXPECT_EQ(client->updates().size(), c.served ? 1u : 0u);
}

// A fix is served when the requested level is at least that of the sources: 9 against 8, 7 against
// 6 and 8 against 4 pass, while 7 against 8, 4 against 8 and 3 against 4 do not. The case names
// tell which named level an in-between number counts as.
INSTANTIATE_TEST_SUITE_P(Cases, AccuracyLevels,
                         testing::Values(LevelCase{"exact_for_exact", 8, 8, true},
                                         LevelCase{"above_exact_is_exact", 8, 9, true},
                                         LevelCase{"city_from_exact", 8, 4, false},
                                         LevelCase{"seven_is_street", 8, 7, false},
                                         LevelCase{"seven_is_street_enough", 6, 7, true},
                                         LevelCase{"three_is_country", 4, 3, false},
                                         LevelCase{"exact_from_city", 4, 8, true}),
                         [](const auto &param) { return std::string(param.param.name); });

TEST_F(LikeGeoClue, NameOwnerChangedFromAnotherPeerDropsNoClient)
{
    startSimulator();
    const std::string path = startedClient(*client);
    const std::string victim = client->uniqueName();
    TestClient forger(bus.address());
    const char *owner = nullptr;
    sd_bus_message *reply = nullptr;
    // A signal can be addressed to one connection by its unique name, so the simulator's is looked
    // up from its well-known name first.
    ASSERT_GE(sd_bus_call_method(forger.bus(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus", "GetNameOwner", nullptr, &reply, "s",
                                 service),
              0);
    ASSERT_GE(sd_bus_message_read(reply, "s", &owner), 0);
    // `owner` points into the reply's memory, so the text is copied before the reply is released.
    const std::string simulatorName = owner;
    sd_bus_message_unref(reply);
    // Broadcast and sent to the simulator alone.
    for (const char *destination : {static_cast<const char *>(nullptr), simulatorName.c_str()}) {
        sd_bus_message *signal = nullptr;
        ASSERT_GE(sd_bus_message_new_signal(forger.bus(), &signal, "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "NameOwnerChanged"),
                  0);
        // Without a destination the signal is a broadcast and reaches the peers whose match rules
        // fit it; with one it goes to the simulator whatever it subscribed to. The two routes are
        // tried in turn.
        if (destination)
            sd_bus_message_set_destination(signal, destination);
        // The signal's three strings are the name, its old owner and its new owner. The victim's
        // unique name stands in the first two, as it would in the bus daemon's own signal about
        // that peer.
        sd_bus_message_append(signal, "sss", victim.c_str(), victim.c_str(), "");
        ASSERT_GE(sd_bus_send(forger.bus(), signal, nullptr), 0);
        sd_bus_message_unref(signal);
    }
    // The signals and the read after them travel over one connection, and the bus keeps their
    // order. Once the read is answered, the simulator has already dealt with both signals, so the
    // checks below cannot run too early.
    sd_bus_flush(forger.bus());
    forger.getBool(managerPath, managerInterface, "InUse"); // the signals have been handled
    EXPECT_EQ(client->getBool(path, clientInterface, "Active"), true);
    EXPECT_EQ(client->getBool(managerPath, managerInterface, "InUse"), true);
}

TEST_F(LikeGeoClue, CallLogKeepsTheLatestCallsOnly)
{
    startSimulator();
    client->getClient();
    // Pipelined in batches: the bus daemon's limit of pending replies is kept.
    constexpr int calls = 4096 + 100;
    // Counts the answers of all batches together, so it can be compared directly with `sent`.
    int replies = 0;
    const auto count = [](sd_bus_message *, void *userdata, sd_bus_error *) {
        ++*static_cast<int *>(userdata);
        return 0;
    };
    // 4196 calls go out as eight batches of 500 and a last one of 196. A new batch starts only
    // when every earlier call has been answered, so at most 500 replies are outstanding.
    for (int sent = 0; sent < calls;) {
        for (int i = 0; i < 500 && sent < calls; ++i, ++sent)
            ASSERT_GE(sd_bus_call_method_async(client->bus(), nullptr, service, managerPath,
                                               properties, "Get", count, &replies, "ss",
                                               managerInterface, "InUse"),
                      0);
        while (replies < sent) {
            if (sd_bus_process(client->bus(), nullptr) == 0) {
                // A wait returns 0 when its time runs out, so asking for at least 1 turns a
                // stalled simulator into a failure instead of an endless loop.
                ASSERT_GE(sd_bus_wait(client->bus(), 5'000'000), 1) << "no reply in 5 s";
            }
        }
    }
    // The newest call stays last once the log has wrapped round.
    ASSERT_TRUE(client->getUint(managerPath, managerInterface, "AvailableAccuracyLevel"));
    const auto log = control->callLog();
    // GetClient, 4196 reads of InUse and one read of the accuracy level make 4198 calls. The log
    // holds 4096, so GetClient and the first 101 reads have gone, leaving 4095 reads of InUse
    // before the newest entry.
    ASSERT_EQ(log.size(), 4096u);
    for (std::size_t i = 0; i + 1 < log.size(); ++i)
        ASSERT_EQ(log[i].member, "Get:InUse") << "the oldest calls have gone";
    EXPECT_EQ(log.back().member, "Get:AvailableAccuracyLevel");

    // A log that was reset starts again with the next call alone.
    ASSERT_TRUE(control->reset());
    // This reset follows a log that had wrapped, so a start position left over from before would
    // show up as a wrong size or a wrong first entry.
    ASSERT_TRUE(client->getBool(managerPath, managerInterface, "InUse"));
    const auto afterReset = control->callLog();
    ASSERT_EQ(afterReset.size(), 1u);
    EXPECT_EQ(afterReset.front().member, "Get:InUse");
}

// Makes one GGA sentence with its checksum. The hemisphere letter is fixed to N and the longitude
// to 8 degrees east, so tracks run north or south along one meridian, at northern latitudes.
std::string gga(const std::string &time, double latitude, double hdop)
{
    char body[128];
    // NMEA writes degrees and minutes in one number. 50.0001 degrees are 3000.006 minutes, which
    // split into 50 and 0.006 and are written as 5000.0060.
    const double minutes = std::fabs(latitude) * 60;
    std::snprintf(body, sizeof body, "GPGGA,%s,%02d%07.4f,N,00800.0000,E,1,07,%.1f,10.0,M,,M,,",
                  time.c_str(), static_cast<int>(minutes / 60), std::fmod(minutes, 60), hdop);
    // The checksum is the exclusive or of the characters between "$" and "*", written as two
    // hexadecimal digits; `body` therefore holds neither sign.
    unsigned sum = 0;
    for (const char *c = body; *c; ++c)
        sum ^= static_cast<unsigned char>(*c);
    char line[160];
    std::snprintf(line, sizeof line, "$%s*%02X\r\n", body, sum);
    return line;
}

TEST_F(LikeGeoClue, ReceiverSentencesGiveTheServicesFixes)
{
    // A minute ago or a little more, so that the time of day is in the past
    // today (or, just after midnight, yesterday) and the five sentences stay
    // within one minute.
    std::time_t start = std::time(nullptr) - 60;
    std::tm parts{};
    gmtime_r(&start, &parts);
    // `at` adds up to 4 to the seconds without carrying into the minutes. A start at second 57 is
    // moved back by 7 to 50, so the last sentence is at 54. `parts` is then filled again to match
    // `start`, which the timestamp check uses.
    if (parts.tm_sec > 50) {
        start -= parts.tm_sec - 50;
        gmtime_r(&start, &parts);
    }
    const auto at = [&](int second) {
        char text[48];
        // The half second is there to be cut off: the service's timestamps are expected in whole
        // seconds.
        std::snprintf(text, sizeof text, "%02d%02d%02d.50", parts.tm_hour, parts.tm_min,
                      parts.tm_sec + second);
        return std::string(text);
    };
    // mkdtemp writes the final name into this buffer, so it has to be a writable array; each run
    // gets a directory of its own.
    char pattern[] = "/tmp/zu-sim-gga-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    const std::string file = std::string(pattern) + "/walk.nmea";
    // Metre-scale steps north: 0.0001 degrees of latitude is about 11.1 m.
    std::ofstream(file) << gga(at(0), 50.0, 0.9) << gga(at(1), 50.0001, 1.5)
                        << gga(at(2), 50.0002, 7.0) // less accurate and within it: left out
                        << gga(at(3), 50.0003, 4.0)
                        << gga(at(4), 50.0040, 25.0); // less accurate, but farther: served
    startSimulator({"--track", file, "--speed", "20"});
    startedClient(*client);
    // Five sentences give four updates. Updates 0 and 1 are the first two sentences, update 2 is
    // the fourth and update 3 the fifth.
    ASSERT_TRUE(client->waitForUpdates(4));
    std::filesystem::remove_all(pattern);
    // -99 stands for a property that could not be read. It differs from every expected value, also
    // from the -1 that means an unknown speed or heading.
    const auto value = [&](std::size_t n, const char *name) {
        return client->getDouble(client->updates()[n].second, locationInterface, name)
            .value_or(-99);
    };
    // Accuracy follows from the HDOP in steps: 0.9 gives 0 m, 1.5 gives 1 m, 4.0 gives 3 m and
    // 25.0 gives 300 m.
    EXPECT_EQ(value(0, "Accuracy"), 0.0);
    EXPECT_EQ(value(1, "Accuracy"), 1.0);
    EXPECT_EQ(value(2, "Accuracy"), 3.0);
    EXPECT_EQ(value(3, "Accuracy"), 300.0);
    EXPECT_NEAR(value(2, "Latitude"), 50.0003, 1e-9) << "the HDOP 7 fix is left out";
    // Speed and heading are worked out from two fixes, so the first one has neither.
    EXPECT_EQ(value(0, "Speed"), -1.0);
    EXPECT_EQ(value(0, "Heading"), -1.0);
    EXPECT_NEAR(value(1, "Speed"), 11.12, 0.01) << "metres over whole seconds";
    EXPECT_NEAR(value(1, "Heading"), 0.0, 1e-6) << "north";
    // From 50.0001 to 50.0003 degrees is about 22.24 m, and over two seconds that is 11.12 m/s
    // again.
    EXPECT_NEAR(value(2, "Speed"), 11.12, 0.01) << "from the fix before, two seconds back";
    const auto stamp =
        client->getStamp(client->updates()[0].second, locationInterface, "Timestamp");
    ASSERT_TRUE(stamp);
    // `start` is the second of the first sentence, so this also checks that the date, which GGA
    // does not carry, was filled in correctly.
    EXPECT_EQ(stamp->seconds, static_cast<uint64_t>(start)) << "today, in whole seconds";
    EXPECT_EQ(stamp->microseconds, 0u);
}

// The order in which one connection receives replies and signals, as the
// scripted client of the differential test writes it down.
// GetClient hands out the peer's newest client, whichever call made it.
TEST_F(LikeGeoClue, GetClientGivesThePeersNewestClient)
{
    startSimulator();
    const std::string first = client->call(managerPath, managerInterface, "CreateClient");
    const std::string second = client->call(managerPath, managerInterface, "CreateClient");
    ASSERT_NE(first, second);
    // GetClient makes no third client here: it returns an existing one as long as the peer has
    // any.
    EXPECT_EQ(client->getClient(), second);
    EXPECT_EQ(
        callError(*client, managerPath, managerInterface, "DeleteClient", "o", second.c_str()), "");
    // With the newest deleted, the older client takes its place.
    EXPECT_EQ(client->getClient(), first);
    EXPECT_EQ(callError(*client, managerPath, managerInterface, "DeleteClient", "o", first.c_str()),
              "");
    // No client is left now, so GetClient has to make one, and its path repeats neither of the
    // deleted ones.
    const std::string made = client->getClient();
    EXPECT_NE(made, first);
    EXPECT_NE(made, second);
    EXPECT_NE(client->call(managerPath, managerInterface, "CreateClient"), made)
        << "CreateClient makes a new client every time";
}

TEST(LikeGeoClueOrder, RepliesComeBeforeTheChangesTheyAnnounce)
{
    char pattern[] = "/tmp/zu-sim-order-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    const std::string directory = pattern;
    // The temporary stream is closed at the end of the statement, so the track is complete on disk
    // before the simulator opens it. The same holds for the script below.
    std::ofstream(directory + "/walk.gpx") << R"(<gpx version="1.1"><trk><trkseg>
  <trkpt lat="47.0" lon="8.0"><time>2023-05-01T10:00:00Z</time></trkpt>
  <trkpt lat="47.1" lon="8.0"><time>2023-05-01T10:00:01Z</time></trkpt>
</trkseg></trk></gpx>)";
    const std::string manager = "/org/freedesktop/GeoClue2/Manager ";
    const std::string set = "set a $client org.freedesktop.GeoClue2.Client ";
    // The second, identical DesktopId is deliberate: it shows that setting an unchanged value
    // announces nothing. Start and Stop are done twice to compare the first start with one out of
    // idle.
    std::ofstream(directory + "/order.script")
        << "connect a\n"
        << "call a " << manager << "org.freedesktop.GeoClue2.Manager GetClient -> client\n"
        << set << "DesktopId s:zu-sim-test\n"
        << set << "DesktopId s:zu-sim-test\n"
        << set << "RequestedAccuracyLevel u:8\n"
        << "call a $client org.freedesktop.GeoClue2.Client Start\n"
        << "wait a LocationUpdated 1\n"
        << "call a $client org.freedesktop.GeoClue2.Client Stop\n"
        << "call a $client org.freedesktop.GeoClue2.Client Start\n"
        << "wait a LocationUpdated 2\n"
        << "call a $client org.freedesktop.GeoClue2.Client Stop\n";
    // The script player runs as the simulator's command on its private bus, and its standard
    // output is the transcript. When the script ends the simulator ends too, and the exit status
    // checked below is the player's.
    const zutest::ProgramResult result = zutest::runProgram(
        ZU_BUILD_DIR "/bin/zu-geoclue-sim",
        {"--private", "--track", directory + "/walk.gpx", "--exec",
         ZU_BUILD_DIR "/tests/zu-geoclue-script", directory + "/order.script", "300"},
        {}, 15000);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    std::filesystem::remove_all(directory);
    const std::string changed =
        " < signal Client#1 PropertiesChanged (s \"org.freedesktop.GeoClue2.Client\", ";
    // Left open after the type, so that each use adds the value and the closing brackets.
    const std::string inUse = " < signal /org/freedesktop/GeoClue2/Manager PropertiesChanged (s "
                              "\"org.freedesktop.GeoClue2.Manager\", [s \"InUse\", <b ";
    // The leading number is the command's place in the script: connect is 1, GetClient 2, the
    // first Start 6. The waits are 7 and 10 and print nothing themselves; the signals they wait
    // for appear under 6 and 9, the calls before them.
    const std::string expected =
        "== connection a\n"
        "2 > /org/freedesktop/GeoClue2/Manager GetClient\n"
        "2 < reply (o Client#1)\n"
        "3 > Client#1 Set org.freedesktop.GeoClue2.Client DesktopId s:zu-sim-test\n"
        "3 < reply ()\n"
        "3" +
        changed +
        "[s \"DesktopId\", <s \"zu-sim-test\">], [])\n"
        "4 > Client#1 Set org.freedesktop.GeoClue2.Client DesktopId s:zu-sim-test\n"
        "4 < reply ()\n" // the same value: no change announced
        "5 > Client#1 Set org.freedesktop.GeoClue2.Client RequestedAccuracyLevel u:8\n"
        "5 < reply ()\n"
        "5" +
        changed +
        "[s \"RequestedAccuracyLevel\", <u 8>], [])\n"
        "6 > Client#1 Start\n"
        "6 < reply ()\n"
        "6" +
        changed +
        "[s \"Active\", <b true>], [])\n"
        "6" +
        inUse +
        "true>], [])\n"
        // The first fix shortly after the reply, the signal before the property.
        "6 < signal Client#1 LocationUpdated (o /, o Client#1/Location#1)\n"
        "6" +
        changed +
        "[s \"Location\", <o Client#1/Location#1>], [])\n"
        "8 > Client#1 Stop\n"
        "8 < reply ()\n"
        "8" +
        changed +
        "[s \"Active\", <b false>], [])\n"
        "8" +
        inUse +
        "false>], [])\n"
        // Out of idle the source starts again: its fix follows the reply,
        // as the first one did (and the replay's next point a second later).
        "9 > Client#1 Start\n"
        "9 < reply ()\n"
        "9" +
        changed +
        "[s \"Active\", <b true>], [])\n"
        "9" +
        inUse +
        "true>], [])\n"
        "9 < signal Client#1 LocationUpdated (o Client#1/Location#1, o Client#1/Location#2)\n"
        "9" +
        changed +
        "[s \"Location\", <o Client#1/Location#2>], [])\n"
        "11 > Client#1 Stop\n"
        "11 < reply ()\n"
        "11" +
        changed +
        "[s \"Active\", <b false>], [])\n"
        "11" +
        inUse + "false>], [])\n";
    // Comparing the whole text checks the order and also that no further signal came, which
    // separate searches would miss.
    EXPECT_EQ(result.out, expected);
}

} // namespace
} // namespace simtest
