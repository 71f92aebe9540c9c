// Why no position comes: the reason line names where the road stopped and
// what to do, for timeouts and for each failure that users meet.
#include "ProgramFixture.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace {

struct TimeoutCase
{
    const char *name;
    std::vector<std::string> simulatorArgs;
    const char *droppedMember; // a reply the simulator never sends, or nullptr
    std::vector<std::string> programArgs;
    std::vector<std::string> expected;                   // parts of the reason line
    std::map<std::string, std::string> environment = {}; // on top of the test's
};

std::string userId()
{
    return "user ID " + std::to_string(geteuid());
}

std::size_t occurrences(const std::string &text, const std::string &part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

} // namespace

TEST_F(ProgramTest, TimedOutSingleUpdateSaysWhereTheRoadStopped)
{
    const std::vector<TimeoutCase> cases = {
        {"no agent",
         {"--require-agent"},
         nullptr,
         {"--timeout", "1000"},
         {"handed out no client", "agent", userId(), "demos/agent"}},
        {"start never confirmed",
         {},
         "Start",
         {"--timeout", "1000"},
         {"did not confirm the start"}},
        // Room for the whole road to the start, also under emulation.
        {"no location",
         {},
         nullptr,
         {"--timeout", "2000"},
         {"client started", "none of its sources has a fix", "geoclue.conf", "wifi", "NMEA"}},
        {"timeout below the minimum",
         {"--position", "52.52,13.405"},
         nullptr,
         {"--timeout", "500"},
         {"500 ms is below", "1000 ms"}},
        // The road is the source's report, not its log: still known.
        {"records turned off by the user",
         {"--require-agent"},
         nullptr,
         {"--timeout", "1000"},
         {"handed out no client", "agent"},
         {{"ZU_LOGGING_RULES", "zu.positioning.geoclue2.debug=false"}}},
    };
    for (const TimeoutCase &test : cases) {
        SCOPED_TRACE(test.name);
        simulatorControl.reset();
        startSimulator(test.simulatorArgs);
        if (test.droppedMember) {
            ASSERT_TRUE(control().dropNext(test.droppedMember));
        }
        std::vector<std::string> args = {"--once"};
        args.insert(args.end(), test.programArgs.begin(), test.programArgs.end());
        std::map<std::string, std::string> env = environment();
        for (const auto &[name, value] : test.environment)
            env[name] = value;
        const zutest::ProgramResult result =
            zutest::runProgram(ZU_POSITION_PROGRAM, args, env, 30000);
        EXPECT_EQ(result.exitStatus, 3) << result.err;
        EXPECT_TRUE(isOneReasonLine(result.err));
        EXPECT_EQ(result.err.rfind("zu-position: no position within the timeout", 0), 0U)
            << result.err;
        for (const std::string &part : test.expected)
            EXPECT_NE(result.err.find(part), std::string::npos) << part << " in " << result.err;
    }
}

TEST_F(ProgramTest, FollowSaysOnceWhyNoPositionCameAndKeepsWaiting)
{
    // A last known position from an earlier run, handed out first, is no news.
    startSimulator({"--position", "48.8584,2.2945"});
    ASSERT_EQ(run({"--once"}).exitStatus, 0);
    simulatorControl.reset();
    simulator.reset();
    startSimulator({}); // serves no position until told to
    std::map<std::string, std::string> env = environment();
    // Room for the client's start under valgrind before the notice is due.
    env["ZU_POSITION_SILENCE_NOTICE_MS"] = "1000";
    zutest::ChildProgram program(ZU_POSITION_PROGRAM, {"--follow", "--json"}, env);
    ASSERT_TRUE(program.start());
    // Long enough for several notices, were it repeated.
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    ASSERT_TRUE(control().publish(52.52, 13.405));
    const std::optional<std::string> stale = program.readLine(10000);
    ASSERT_TRUE(stale);
    EXPECT_DOUBLE_EQ(parseLine(*stale)["latitude"].get<double>(), 48.8584);
    const std::optional<std::string> line = program.readLine(10000);
    ASSERT_TRUE(line) << "the program still waits and prints the first position";
    EXPECT_DOUBLE_EQ(parseLine(*line)["latitude"].get<double>(), 52.52);
    program.sendSignal(SIGINT);
    const zutest::ProgramResult result = program.wait(10000);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(isOneReasonLine(result.err));
    EXPECT_EQ(occurrences(result.err, "no position from the service yet"), 1U) << result.err;
    EXPECT_NE(result.err.find("none of its sources has a fix"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("still waiting"), std::string::npos) << result.err;
}

TEST_F(ProgramTest, FollowWithPositionsGivesNoNotice)
{
    startSimulator({"--position", "52.52,13.405", "--period", "200"});
    std::map<std::string, std::string> env = environment();
    env["ZU_POSITION_SILENCE_NOTICE_MS"] = "300";
    const zutest::ProgramResult result =
        zutest::runProgram(ZU_POSITION_PROGRAM, {"--follow", "--count", "4"}, env, 30000);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
}

namespace {

struct FailureCase
{
    const char *name;
    std::optional<std::vector<std::string>> simulatorArgs; // nullopt: no service
    std::vector<std::string> programArgs;
    std::map<std::string, std::string> environment;   // on top of the test's
    std::pair<const char *, const char *> failedCall; // member and error name, or empty
    std::vector<std::string> expected;                // parts of the reason line
};

} // namespace

TEST_F(ProgramTest, FailuresSayWhatToDo)
{
    const char *noReply = "org.freedesktop.DBus.Error.NoReply";
    const std::vector<FailureCase> cases = {
        {"no service, once", std::nullopt, {"--once"}, {}, {}, {"not installed", "geoclue-2.0"}},
        {"no service, supported", std::nullopt, {"--supported"}, {}, {}, {"geoclue-2.0"}},
        {"refused desktop id",
         std::vector<std::string>{"--position", "52.52,13.405", "--deny", "zu-position"},
         {"--once"},
         {},
         {},
         {"refused the desktop id \"zu-position\"", "[zu-position] section",
          "/etc/geoclue/geoclue.conf", "is not allowed"}},
        {"refused desktop id from the environment",
         std::vector<std::string>{"--position", "52.52,13.405", "--deny", "org.example.Maps"},
         {"--follow"},
         {{"ZU_GEOCLUE_APP_DESKTOP_ID", "org.example.Maps"}},
         {},
         {"\"org.example.Maps\"", "[org.example.Maps] section"}},
        {"no bus",
         std::nullopt,
         {"--once"},
         {{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/zu-test/bus"}},
         {},
         {"system bus at unix:path=/nonexistent/zu-test/bus", "DBUS_SYSTEM_BUS_ADDRESS"}},
        {"no bus, supported",
         std::nullopt,
         {"--supported"},
         {{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/zu-test/bus"}},
         {},
         {"DBUS_SYSTEM_BUS_ADDRESS"}},
        {"GetClient never answered",
         std::vector<std::string>{},
         {"--once"},
         {},
         {"CreateClient", noReply},
         {"handed out no client in time", "agent", userId()}},
        {"Start never answered",
         std::vector<std::string>{},
         {"--once"},
         {},
         {"Start", noReply},
         {"did not confirm the start"}},
    };
    for (const FailureCase &test : cases) {
        SCOPED_TRACE(test.name);
        simulatorControl.reset();
        simulator.reset();
        if (test.simulatorArgs)
            startSimulator(*test.simulatorArgs);
        if (test.failedCall.first) {
            ASSERT_TRUE(control().failNext(test.failedCall.first, test.failedCall.second,
                                           "Method call timed out"));
        }
        std::map<std::string, std::string> env = environment();
        for (const auto &[name, value] : test.environment)
            env[name] = value;
        const zutest::ProgramResult result =
            zutest::runProgram(ZU_POSITION_PROGRAM, test.programArgs, env, 30000);
        EXPECT_EQ(result.exitStatus, 1) << result.err;
        EXPECT_TRUE(isOneReasonLine(result.err));
        for (const std::string &part : test.expected)
            EXPECT_NE(result.err.find(part), std::string::npos) << part << " in " << result.err;
        EXPECT_EQ(result.err.find("org.freedesktop.DBus.Error"), std::string::npos)
            << "the raw error only with --verbose: " << result.err;
    }
}

TEST_F(ProgramTest, VerboseKeepsTheRawError)
{
    startSimulator({"--position", "52.52,13.405", "--deny", "zu-position"});
    const zutest::ProgramResult result = run({"--once", "--verbose"});
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_NE(result.err.find("[debug] zu.positioning.geoclue2: Client path is:"),
              std::string::npos)
        << result.err;
    EXPECT_NE(
        result.err.find("Unable to start the client: \"org.freedesktop.DBus.Error.AccessDenied\""),
        std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("refused the desktop id"), std::string::npos) << result.err;
}

TEST_F(ProgramTest, WatchingTheRoadAddsNoServiceCalls)
{
    // CreateClient, three settings, Start and the seven properties of the
    // Location: 12 calls to the first position (the service announces the
    // position it has before its Start reply), the Location read after the
    // reply when it comes before the Stop, and seven for each later one.
    startSimulator({"--position", "52.52,13.405", "--period", "200"});
    const std::vector<std::pair<std::vector<std::string>, std::size_t>> runs = {
        {{"--once"}, 0}, {{"--follow", "--count", "5"}, 2}};
    for (const auto &[args, laterPositions] : runs) {
        SCOPED_TRACE(args.front());
        ASSERT_TRUE(control().reset());
        const zutest::ProgramResult result = run(args);
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        ASSERT_TRUE(clientGivenBack());
        const std::vector<std::string> calls = programCalls();
        std::string shown;
        for (const std::string &call : calls)
            shown += call + " ";
        // The client's end: a Stop, or its DeleteClient when it goes at once.
        const auto stop = std::find_if(calls.begin(), calls.end(), [](const std::string &call) {
            return call == "Stop" || call == "DeleteClient";
        });
        const auto beforeStop = static_cast<std::size_t>(stop - calls.begin());
        const auto locationReads =
            static_cast<std::size_t>(std::count(calls.begin(), stop, "Get:Location"));
        // A position announced while the Stop is on its way is read all the same.
        EXPECT_GE(beforeStop, 12 + 7 * laterPositions) << shown;
        EXPECT_LE(locationReads, 1U) << shown;
        EXPECT_EQ((beforeStop - 12 - locationReads) % 7, 0U) << shown;
    }
}

// An error that has no advice of its own is said as the source reports it:
// the call, then the error's name and message apart, in text and in JSON
// alike (the plug-in's record of a refused CreateClient runs them together).
TEST_F(ProgramTest, AnErrorWithoutAdviceKeepsItsNameAndMessageApart)
{
    startSimulator({"--position", "52.52,13.405"});
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"CreateClient", "the location service handed out no client"},
        {"Start", "the location service did not start the client"},
    };
    for (const auto &[member, says] : cases) {
        SCOPED_TRACE(member);
        for (const bool json : {false, true}) {
            ASSERT_TRUE(control().failNext(member, "org.example.Error.Denied", "go away"));
            const zutest::ProgramResult result =
                run(json ? std::vector<std::string>{"--once", "--json"}
                         : std::vector<std::string>{"--once"});
            EXPECT_EQ(result.exitStatus, 1) << result.err;
            ASSERT_TRUE(isOneReasonLine(result.err)) << result.err;
            const std::string reason =
                json ? parseLine(result.out)["reason"].get<std::string>() : result.err;
            EXPECT_NE(reason.find(std::string(says) + ": org.example.Error.Denied: go away"),
                      std::string::npos)
                << reason;
            EXPECT_EQ(reason.find("Deniedgo"), std::string::npos) << reason;
        }
    }
}
