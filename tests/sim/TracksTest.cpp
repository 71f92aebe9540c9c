// Fixes from GPX and NMEA tracks, and the files and command lines that are refused.
#include "SimFixture.h"

#include <support/ChildProgram.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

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

using Tracks = SimFixture;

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
    ASSERT_TRUE(bus.isRunning());
    simulator = std::make_unique<zutest::SimulatorProcess>(
        bus.address(), std::vector<std::string>{"--track", file.path(), "--speed", "20"});
    simulator->redirectStderr(errors);
    ASSERT_TRUE(simulator->start());
    client = std::make_unique<TestClient>(bus.address());
    startedClient(*client);
    ASSERT_TRUE(client->waitForUpdates(2));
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
    std::vector<std::string> args = {"--bus", "unix:path=/nonexistent"};
    for (const std::string &arg : GetParam().args)
        args.push_back(arg == "EMPTY" ? empty.path() : arg == "GARBAGE" ? garbage.path() : arg);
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
        RefusedCase{"unknown_option", {"--bogus"}, "bogus"},
        RefusedCase{"exec_without_command", {"--exec"}, "--exec"}),
    [](const auto &param) { return std::string(param.param.name); });

} // namespace
} // namespace simtest
