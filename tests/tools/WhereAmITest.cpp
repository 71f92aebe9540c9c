// Debian's where-am-i, a GeoClue2 client that is not ours, against the
// simulator: it sees the replayed track, and with --require-agent it gets
// nothing until geoclue's demo agent has registered.
#include "RecordingFixture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char *whereAmI = "/usr/libexec/geoclue-2.0/demos/where-am-i";
constexpr const char *demoAgent = "/usr/libexec/geoclue-2.0/demos/agent";
const std::string demoTrack = ZU_SOURCE_DIR "/data/demo-track.gpx";
// linesToTheTrackEnd stops reading at this text. It has to name the time of the last point in
// demoTrack, so a changed track needs a changed number here too.
const std::string lastPointSeconds = "(1716025325 seconds since the Epoch)";

// The number after `label` in a line such as "Latitude:    47.377840°".
std::optional<double> valueAfter(const std::string &line, const std::string &label)
{
    // Searching backwards from position 0 can only match at the start of the line, so this is a
    // prefix test.
    if (line.rfind(label, 0) != 0)
        return std::nullopt;
    // strtod skips the blanks after the label and stops at the first character that cannot belong
    // to a number, so the degree sign or a unit does no harm: "Latitude:    47.377840°" gives
    // 47.37784. A label with no number after it gives 0, not an empty result.
    return std::strtod(line.c_str() + label.size(), nullptr);
}

// where-am-i's "New location:" blocks as points (coordinates to 6 decimals).
std::vector<zutest::GpxPoint> locationsOf(const std::vector<std::string> &lines)
{
    std::vector<zutest::GpxPoint> points;
    for (const std::string &line : lines) {
        // A header opens a new point, and the lines after it fill that point until the next
        // header.
        if (line == "New location:") {
            points.emplace_back();
            continue;
        }
        // Whatever the client prints before its first location has no point to go to.
        if (points.empty())
            continue;
        zutest::GpxPoint &point = points.back();
        // A line sets at most one field, and a field whose line is missing keeps its default, so a
        // block without "Altitude:" leaves the elevation unset. The time is read after the last
        // parenthesis: "(1716025325 seconds" becomes 1716025325000 ms.
        if (const auto latitude = valueAfter(line, "Latitude:"))
            point.latitude = *latitude;
        else if (const auto longitude = valueAfter(line, "Longitude:"))
            point.longitude = *longitude;
        else if (const auto altitude = valueAfter(line, "Altitude:"))
            point.elevation = *altitude;
        else if (const std::size_t open = line.rfind('(');
                 line.rfind("Timestamp:", 0) == 0 && open != std::string::npos)
            point.timeMs = std::strtoll(line.c_str() + open + 1, nullptr, 10) * 1000;
    }
    return points;
}

// The tolerance of 5e-7 is half a unit of the sixth decimal, the most that rounding to six
// decimals can change. Times have to agree exactly, in milliseconds.
bool sameAsPrinted(const zutest::GpxPoint &printed, const zutest::GpxPoint &track)
{
    // An elevation missing on one side only is a mismatch. Because that is tested first, both
    // sides hold a value when they are dereferenced.
    const bool sameElevation =
        printed.elevation.has_value() == track.elevation.has_value() &&
        (!printed.elevation || std::fabs(*printed.elevation - *track.elevation) < 5e-7);
    return std::fabs(printed.latitude - track.latitude) < 5e-7 &&
           std::fabs(printed.longitude - track.longitude) < 5e-7 && sameElevation &&
           printed.timeMs == track.timeMs;
}

class WhereAmITest : public ProgramTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first. A skip raised in SetUp keeps the test body from running at
        // all.
        ProgramTest::SetUp();
        if (access(whereAmI, X_OK) != 0)
            GTEST_SKIP() << whereAmI << " is not installed (Debian package geoclue-2-demo)";
    }

    // Clients look for the service on the system bus, so that address is pointed at the test's own
    // bus. A failed start is recorded as a test failure, but the object is still returned, so
    // callers can use the pointer.
    std::unique_ptr<zutest::ChildProgram> startClient(const std::string &path,
                                                      const std::vector<std::string> &args)
    {
        auto client = std::make_unique<zutest::ChildProgram>(
            path, args,
            std::map<std::string, std::string>{{"DBUS_SYSTEM_BUS_ADDRESS", bus.address()}});
        EXPECT_TRUE(client->start());
        return client;
    }

    // Waits (bounded) until a peer has registered as an agent.
    ::testing::AssertionResult agentRegistered()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The log is looked at once before the deadline is checked. The polling itself does not
        // fill the log, since control calls are not recorded there.
        do {
            for (const zutest::CallRecord &call : control().callLog()) {
                if (call.member == "AddAgent")
                    return ::testing::AssertionSuccess();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < deadline);
        return ::testing::AssertionFailure() << "no AddAgent within 10 s";
    }

    // where-am-i's lines until it has printed the track's last point.
    std::vector<std::string> linesToTheTrackEnd(zutest::ChildProgram &client)
    {
        std::vector<std::string> lines;
        // The loop also ends when readLine gives nothing, so a client that goes quiet leads to a
        // failed comparison in the caller and not to an endless wait.
        while (std::optional<std::string> line = client.readLine(20000)) {
            lines.push_back(*line);
            if (line->find(lastPointSeconds) != std::string::npos)
                break;
        }
        // The client would otherwise go on until its own timeout. What wait() collected is
        // appended behind the lines read so far, which keeps the printed order that locationsOf
        // depends on.
        client.sendSignal(SIGTERM);
        const zutest::ProgramResult rest = client.wait(10000);
        const std::vector<std::string> more = rest.outLines();
        lines.insert(lines.end(), more.begin(), more.end());
        return lines;
    }
};

} // namespace

TEST_F(WhereAmITest, SeesThePositionsOfTheReplayedTrack)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> simulatorArgs;
        bool withAgent;
    };
    const Case cases[] = {
        {"no agent needed", {}, false},
        {"--require-agent with geoclue's demo agent", {"--require-agent"}, true},
    };
    const zutest::GpxReading track = zutest::readWithXmlParser(demoTrack);
    ASSERT_TRUE(track.ok) << track.error;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The skip leaves the whole test, not just this round. The case that needs no agent stands
        // first in the table, so it has been checked by then.
        if (c.withAgent && access(demoAgent, X_OK) != 0)
            GTEST_SKIP() << demoAgent << " is not installed (Debian package geoclue-2-demo)";
        std::vector<std::string> args = {"--track", demoTrack, "--speed", "500"};
        args.insert(args.end(), c.simulatorArgs.begin(), c.simulatorArgs.end());
        // Each case needs a simulator with other arguments, so the old one and the control object
        // that belongs to it are dropped before the next start.
        simulatorControl.reset();
        simulator.reset();
        startSimulator(args);
        // Declared outside the `if` so that the agent stays on the bus for the whole round: the
        // registry forgets an agent whose peer leaves. It is also destroyed after the client,
        // which is declared later.
        std::unique_ptr<zutest::ChildProgram> agent;
        if (c.withAgent) {
            agent = startClient(demoAgent, {});
            // Only a registered agent lets the client's first request be answered at once, so the
            // client is started after this.
            ASSERT_TRUE(agentRegistered());
        }
        std::unique_ptr<zutest::ChildProgram> client = startClient(whereAmI, {"-t", "30"});
        const std::vector<std::string> lines = linesToTheTrackEnd(*client);
        EXPECT_TRUE(
            endsWithTrack<zutest::GpxPoint>(locationsOf(lines), track.points, sameAsPrinted))
            << ::testing::PrintToString(lines);
    }
}

TEST_F(WhereAmITest, WithoutAnAgentRequireAgentGivesNothing)
{
    startSimulator({"--track", demoTrack, "--speed", "500", "--require-agent"});
    // With one second as its own limit the client ends well within the 10 s allowed below.
    std::unique_ptr<zutest::ChildProgram> client = startClient(whereAmI, {"-t", "1"});
    const zutest::ProgramResult result = client->wait(10000);
    EXPECT_EQ(result.exitStatus, 0) << result.err; // where-am-i ends by its own timeout
    EXPECT_EQ(result.out.find("New location:"), std::string::npos) << result.out;
    // It reached the service, but its GetClient was held (and is logged only
    // once answered): it never got a client to start.
    std::vector<std::string> members;
    for (const zutest::CallRecord &call : control().callLog())
        members.push_back(call.member);
    // Without this check the two below would also pass for a client that never reached the
    // simulator.
    EXPECT_FALSE(members.empty());
    EXPECT_EQ(std::find(members.begin(), members.end(), "GetClient"), members.end());
    EXPECT_EQ(std::find(members.begin(), members.end(), "Start"), members.end());
}
