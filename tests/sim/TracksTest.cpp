// Fixes from GPX and NMEA tracks, and the files and command lines that are refused.
#include "SimFixture.h"

#include <support/ChildProgram.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>

namespace simtest {
namespace {

constexpr const char *simulatorPath = ZU_BUILD_DIR "/bin/zu-geoclue-sim";

// A file in a fresh directory of its own, removed with the object.
class Fixture
{
public:
    Fixture(const std::string &name, const std::string &content)
    {
        char pattern[] = "/tmp/zu-sim-track-XXXXXX";
        m_directory = mkdtemp(pattern) ? pattern : "/tmp";
        m_path = m_directory + "/" + name;
        std::ofstream(m_path) << content;
    }
    ~Fixture() { std::filesystem::remove_all(m_directory); }
    const std::string &path() const { return m_path; }

private:
    std::string m_directory;
    std::string m_path;
};

std::string nmea(const std::string &body)
{
    unsigned sum = 0;
    for (char c : body)
        sum ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X", sum);
    return "$" + body + tail + "\r\n";
}

class Tracks : public SimFixture
{
protected:
    // The simulator replays `track` (its standard error into `errors`) to a
    // started client, until that has two updates.
    void replayUntilTwoUpdates(const std::string &track, const std::string &errors)
    {
        ASSERT_TRUE(bus.isRunning());
        simulator = std::make_unique<zutest::SimulatorProcess>(
            bus.address(), std::vector<std::string>{"--track", track, "--speed", "20"});
        simulator->redirectStderr(errors);
        ASSERT_TRUE(simulator->start());
        client = std::make_unique<TestClient>(bus.address());
        startedClient(*client);
        ASSERT_TRUE(client->waitForUpdates(2));
    }
};

TEST_F(Tracks, GpxTrackIsReplayedWithItsValuesAndTimes)
{
    const Fixture gpx("walk.gpx", R"(<?xml version="1.0"?>
<gpx version="1.1" creator="test" xmlns="http://www.topografix.com/GPX/1/1">
 <trk><trkseg>
  <trkpt lat="47.3769" lon="8.5417"><ele>408.5</ele><time>2023-05-01T10:00:00Z</time></trkpt>
  <trkpt lat="47.3772" lon="8.5420"><ele>409.0</ele><time>2023-05-01T10:00:01.5Z</time></trkpt>
  <trkpt lat="47.3775" lon="8.5423"><ele>410.0</ele><time>2023-05-01T10:00:03Z</time></trkpt>
 </trkseg></trk>
</gpx>)");
    startSimulator({"--track", gpx.path(), "--speed", "10"});
    startedClient(*client);
    ASSERT_TRUE(client->waitForUpdates(3));
    const std::string last = client->updates()[2].second;
    EXPECT_EQ(client->getDouble(last, locationInterface, "Latitude"), 47.3775);
    EXPECT_EQ(client->getDouble(last, locationInterface, "Longitude"), 8.5423);
    EXPECT_EQ(client->getDouble(last, locationInterface, "Altitude"), 410.0);
    const auto stamp =
        client->getStamp(client->updates()[1].second, locationInterface, "Timestamp");
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->seconds, 1682935201u);
    EXPECT_EQ(stamp->microseconds, 500000u);
}

// A replay's TimeThreshold counts seconds of the replay, not of the recorded
// time stamps: 41 points a second apart replayed 40 times faster last one
// second, so a client with a threshold of 1 s gets the first and the last
// (each as a new Location object); the points between update the first in place.
TEST_F(Tracks, AFasterReplayKeepsTheTimeThresholdInItsOwnSeconds)
{
    std::string points;
    for (int i = 0; i <= 40; ++i)
        points += "<trkpt lat=\"" + std::to_string(47.0 + i * 0.001) +
                  "\" lon=\"8.5\"><time>2023-05-01T10:00:" + (i < 10 ? "0" : "") +
                  std::to_string(i) + "Z</time></trkpt>\n";
    const Fixture gpx("fast.gpx",
                      "<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
                      "<trk><trkseg>\n" +
                          points + "</trkseg></trk></gpx>\n");
    startSimulator({"--track", gpx.path(), "--speed", "40"});
    const std::string path = client->getClient();
    ASSERT_EQ(client->setString(path, "DesktopId", "zu-sim-test"), "");
    ASSERT_EQ(client->setUint(path, "TimeThreshold", 1), "");
    ASSERT_EQ(client->setUint(path, "RequestedAccuracyLevel", 8), "");
    std::string error;
    client->call(path, clientInterface, "Start", &error);
    ASSERT_EQ(error, "");
    ASSERT_TRUE(client->waitForUpdates(2));
    const std::string current = client->updates()[1].second;
    EXPECT_EQ(client->getDouble(current, locationInterface, "Latitude"), 47.04);
    // The first Location object took the held points in place, the last 47.039.
    EXPECT_EQ(client->getDouble(client->updates()[0].second, locationInterface, "Latitude"),
              47.039);
    // The replay has ended: nothing more comes.
    client->getBool(path, clientInterface, "Active");
    client->dispatchPending();
    EXPECT_EQ(client->updates().size(), 2u);
}

// Without a position or a track nothing is served until a test publishes a
// fix: said once on stderr, and only then.
TEST(FixOrigins, AServiceWithoutFixesSaysSoOnce)
{
    const Fixture gpx("one.gpx", "<gpx version=\"1.1\"><wpt lat=\"1\" lon=\"2\"/></gpx>");
    const std::string notice = "zu-geoclue-sim: neither --position nor --track: no fix is served";
    const std::vector<std::pair<std::vector<std::string>, std::size_t>> cases = {
        {{}, 1}, {{"--position", "1,2"}, 0}, {{"--track", gpx.path()}, 0}};
    for (const auto &[origin, expected] : cases) {
        std::vector<std::string> args = origin;
        for (const char *arg : {"--private", "--exec", "true"})
            args.emplace_back(arg);
        const zutest::ProgramResult result = zutest::runProgram(simulatorPath, args, {}, 15000);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        std::size_t count = 0;
        for (std::size_t at = result.err.find(notice); at != std::string::npos;
             at = result.err.find(notice, at + 1))
            ++count;
        EXPECT_EQ(count, expected) << result.err;
    }
}

TEST_F(Tracks, NmeaSentenceWithBadChecksumIsSkippedWithItsLine)
{
    std::string bad = nmea("GPRMC,120001,A,4807.040,N,01131.000,E,000.0,000.0,010523,,");
    bad[bad.size() - 3] = bad[bad.size() - 3] == '0' ? '1' : '0';
    const Fixture file(
        "drive.nmea", nmea("GPRMC,120000,A,4807.038,N,01131.000,E,010.0,084.4,010523,003.1,W") +
                          nmea("GPGGA,120000,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,") +
                          bad +
                          nmea("GPRMC,120002,A,4807.050,N,01131.010,E,010.0,084.4,010523,003.1,W") +
                          nmea("GPGGA,120002,4807.050,N,01131.010,E,1,08,0.9,546.0,M,46.9,M,,"));
    const std::string errors = file.path() + ".err";
    ASSERT_NO_FATAL_FAILURE(replayUntilTwoUpdates(file.path(), errors));
    const std::string first = client->updates()[0].second;
    EXPECT_NEAR(*client->getDouble(first, locationInterface, "Latitude"), 48.1173, 1e-6);
    EXPECT_NEAR(*client->getDouble(first, locationInterface, "Speed"), 5.14444, 1e-4);
    EXPECT_EQ(client->getDouble(first, locationInterface, "Altitude"), 545.4);
    EXPECT_EQ(client->getStamp(first, locationInterface, "Timestamp")->seconds, 1682942400u);
    EXPECT_NEAR(*client->getDouble(client->updates()[1].second, locationInterface, "Latitude"),
                48.117500, 1e-6);
    std::ifstream log(errors);
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("drive.nmea:3: bad checksum"), std::string::npos) << text;
}

// What a GPX file holds where no zu-position wrote it: gpsbabel's GPX 1.0
// speed and course, a route or waypoints only.
struct GpxCase
{
    const char *name;
    std::string body; // inside <gpx>
    std::vector<double> latitudes;
    std::optional<double> firstSpeed;
    std::optional<double> firstHeading;
};

class GpxPoints : public SimFixture, public testing::WithParamInterface<GpxCase>
{};

TEST_P(GpxPoints, AreReplayedInFileOrder)
{
    const Fixture gpx("points.gpx",
                      "<?xml version=\"1.0\"?>\n<gpx version=\"1.0\" creator=\"test\" "
                      "xmlns=\"http://www.topografix.com/GPX/1/0\">" +
                          GetParam().body + "</gpx>");
    startSimulator({"--track", gpx.path(), "--speed", "50"});
    startedClient(*client);
    const std::size_t count = GetParam().latitudes.size();
    ASSERT_TRUE(client->waitForUpdates(count));
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(client->getDouble(client->updates()[i].second, locationInterface, "Latitude"),
                  GetParam().latitudes[i])
            << i;
    }
    const std::string first = client->updates()[0].second;
    if (GetParam().firstSpeed) {
        EXPECT_EQ(client->getDouble(first, locationInterface, "Speed"), GetParam().firstSpeed);
        EXPECT_EQ(client->getDouble(first, locationInterface, "Heading"), GetParam().firstHeading);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, GpxPoints,
    testing::Values(
        GpxCase{"gpx10_speed_and_course",
                R"(<trk><trkseg>
  <trkpt lat="47.1" lon="8.5"><time>2023-05-01T10:00:00Z</time><course>91.5</course><speed>3.25</speed></trkpt>
  <trkpt lat="47.2" lon="8.5"><time>2023-05-01T10:00:01Z</time><course>92</course><speed>3.5</speed></trkpt>
 </trkseg></trk>)",
                {47.1, 47.2},
                3.25,
                91.5},
        GpxCase{"route_only",
                R"(<rte><rtept lat="10.5" lon="1"/><rtept lat="11.5" lon="1"/>
  <rtept lat="12.5" lon="1"><time>2023-05-01T10:00:00Z</time></rtept></rte>)",
                {10.5, 11.5, 12.5},
                std::nullopt,
                std::nullopt},
        GpxCase{"waypoints_only",
                R"(<wpt lat="-3" lon="1"><time>2023-05-01T10:00:00Z</time></wpt>
  <wpt lat="-1" lon="1"><time>2023-05-01T10:00:01Z</time></wpt><wpt lat="-2" lon="1"/>)",
                {-3, -1, -2},
                std::nullopt,
                std::nullopt},
        GpxCase{
            "track_before_its_waypoints",
            R"(<wpt lat="5" lon="1"/><trk><trkseg><trkpt lat="6" lon="1"/><trkpt lat="7" lon="1"/>
  </trkseg></trk>)",
            {6, 7},
            std::nullopt,
            std::nullopt}),
    [](const auto &param) { return std::string(param.param.name); });

// RMC's two-digit year is the nearest one not in the future (1994, not
// 2094), and a sentence with a signed time is refused with its line.
TEST_F(Tracks, NmeaYearsAreNeverInTheFutureAndSignedTimesAreRefused)
{
    const Fixture file(
        "old.nmea", nmea("GPRMC,-120000,A,4807.038,N,01131.000,E,010.0,084.4,230394,003.1,W") +
                        nmea("GPRMC,120000,A,4807.038,N,01131.000,E,010.0,084.4,230394,003.1,W") +
                        nmea("GPRMC,120001,A,4807.040,N,01131.000,E,010.0,084.4,230394,003.1,W"));
    const std::string errors = file.path() + ".err";
    ASSERT_NO_FATAL_FAILURE(replayUntilTwoUpdates(file.path(), errors));
    EXPECT_EQ(
        client->getStamp(client->updates()[0].second, locationInterface, "Timestamp")->seconds,
        764424000u); // 1994-03-23 12:00:00 UTC
    std::ifstream log(errors);
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("old.nmea:1: bad time of day"), std::string::npos) << text;
}

class BundledTrack : public SimFixture, public testing::WithParamInterface<const char *>
{};

TEST_P(BundledTrack, ServesFixes)
{
    startSimulator(
        {"--track", std::string(ZU_SOURCE_DIR "/data/") + GetParam(), "--speed", "1000"});
    startedClient(*client);
    ASSERT_TRUE(client->waitForUpdates(5));
    const auto latitude =
        client->getDouble(client->updates()[4].second, locationInterface, "Latitude");
    ASSERT_TRUE(latitude);
    EXPECT_GT(*latitude, -90.0);
}

INSTANTIATE_TEST_SUITE_P(Data, BundledTrack, testing::Values("demo-track.gpx", "demo-track.nmea"));

struct RefusedCase
{
    const char *name;
    std::vector<std::string> args;
    const char *message; // part of what standard error says
};

class Refused : public testing::TestWithParam<RefusedCase>
{};

TEST_P(Refused, ExitsWithStatus2AndSaysWhy)
{
    const Fixture empty("empty.gpx", "<gpx version=\"1.1\"><trk><trkseg/></trk></gpx>");
    const Fixture garbage("garbage.nmea", "hello\n$GPRMC,broken*00\n");
    // A FIFO without a writer, and a sparse file past the largest track.
    const Fixture fifo("fifo", "");
    std::filesystem::remove(fifo.path());
    ASSERT_EQ(mkfifo(fifo.path().c_str(), 0600), 0);
    const Fixture huge("huge.nmea", "");
    std::filesystem::resize_file(huge.path(), (std::uintmax_t{64} << 20) + 1);
    const std::map<std::string, std::string> files = {{"EMPTY", empty.path()},
                                                      {"GARBAGE", garbage.path()},
                                                      {"FIFO", fifo.path()},
                                                      {"HUGE", huge.path()}};
    std::vector<std::string> args = {"--bus", "unix:path=/nonexistent"};
    for (const std::string &arg : GetParam().args)
        args.push_back(files.count(arg) ? files.at(arg) : arg);
    const zutest::ProgramResult result = zutest::runProgram(simulatorPath, args, {}, 15000);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refused,
    testing::Values(
        RefusedCase{"missing_file", {"--track", "/nonexistent/track.gpx"}, "cannot read"},
        RefusedCase{"gpx_without_points", {"--track", "EMPTY"}, "holds no fix"},
        RefusedCase{"nmea_without_fix", {"--track", "GARBAGE"}, "holds no fix"},
        RefusedCase{"latitude_out_of_range", {"--position", "91,0"}, "--position"},
        RefusedCase{"zero_speed", {"--speed", "0"}, "speed"},
        RefusedCase{"nan_speed", {"--speed", "nan"}, "not a finite number"},
        RefusedCase{"infinite_speed", {"--speed", "inf"}, "not a finite number"},
        RefusedCase{"device", {"--track", "/dev/zero"}, "/dev/zero: not a regular file"},
        RefusedCase{"fifo_without_writer", {"--track", "FIFO"}, "fifo: not a regular file"},
        RefusedCase{"larger_than_a_track", {"--track", "HUGE"}, "is larger than 64 MiB"},
        RefusedCase{"unknown_option", {"--bogus"}, "bogus"},
        RefusedCase{"exec_without_command", {"--exec"}, "--exec"}),
    [](const auto &param) { return std::string(param.param.name); });

} // namespace
} // namespace simtest
