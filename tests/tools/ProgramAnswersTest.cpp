// What zu-position tells its users when things go wrong: a follower waits out
// what may pass, the queries do not wait on a bus that does not answer, the
// reasons name what really failed, and a peer's text cannot act on the
// terminal.
#include "ProgramFixture.h"
#include "WedgedSocket.h"

#include <support/ActivatingBus.h>

#include <csignal>
#include <filesystem>

namespace {

constexpr const char *noReply = "org.freedesktop.DBus.Error.NoReply";

std::size_t occurrences(const std::string &text, const std::string &part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The test's bus configuration with a service directory in which the location
// service is known but cannot start (its program exits at once).
std::string writeBrokenActivationBus(const std::filesystem::path &directory)
{
    return zutest::writeActivatingBusConfig(directory, "exit 7");
}

} // namespace

TEST_F(ProgramTest, FollowWaitsOutWhatMayPassAndSaysWhyOnce)
{
    struct Case
    {
        const char *name;
        const char *failedCall; // failed with NoReply; nullptr: no service at first
        int failures;
        const char *kindText; // in the reason line
    };
    // Twice: the same cause is not said again when it comes back.
    for (const Case &c :
         {Case{"no service yet", nullptr, 0, "not installed"},
          Case{"no client in time", "CreateClient", 2, "handed out no client in time"},
          Case{"start not confirmed", "Start", 1, "did not confirm the start"}}) {
        SCOPED_TRACE(c.name);
        simulatorControl.reset();
        simulator.reset();
        if (c.failedCall) {
            startSimulator({"--position", "52.52,13.405", "--period", "200"});
            for (int i = 0; i < c.failures; ++i)
                ASSERT_TRUE(control().failNext(c.failedCall, noReply, "Method call timed out"));
        }
        auto program = start({"--follow", "--json"});
        const std::optional<std::string> why = program->readErrorLine("zu-position:", 10000);
        ASSERT_TRUE(why) << program->errors();
        EXPECT_NE(why->find(c.kindText), std::string::npos) << *why;
        EXPECT_NE(why->find("still waiting"), std::string::npos) << *why;
        if (!c.failedCall)
            startSimulator({"--position", "52.52,13.405", "--period", "200"});
        // Asked again, the service answers: the run goes on with positions
        // (the one kept from the case before is no answer).
        std::optional<std::string> line = program->readLine(15000);
        if (line && parseLine(*line).contains("cached"))
            line = program->readLine(15000);
        ASSERT_TRUE(line) << program->errors();
        EXPECT_EQ(parseLine(*line)["type"], "position") << *line;
        EXPECT_FALSE(parseLine(*line).contains("cached")) << *line;
        program->sendSignal(SIGINT);
        const zutest::ProgramResult result = program->wait(10000);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(occurrences(result.err, "zu-position:"), 1U) << result.err;
        EXPECT_EQ(result.out.find("\"error\""), std::string::npos) << result.out;
    }
}

TEST_F(ProgramTest, QueriesDoNotWaitOnABusOrServiceThatDoesNotAnswer)
{
    startSimulator({"--position", "52.52,13.405"});
    ASSERT_EQ(run({"--once"}).exitStatus, 0);
    ASSERT_TRUE(control().dropNext("Get:AvailableAccuracyLevel"));
    // Bounded well below the bus's own 25 s for a call.
    const zutest::ProgramResult stuck = run({"--supported", "--timeout", "1000", "--json"}, 10000);
    EXPECT_EQ(stuck.exitStatus, 3) << stuck.err;
    EXPECT_TRUE(isOneReasonLine(stuck.err));
    EXPECT_NE(stuck.err.find("no answer within the timeout of 1000 ms"), std::string::npos)
        << stuck.err;
    EXPECT_EQ(parseLine(stuck.out)["type"], "timeout") << stuck.out;

    WedgedSocket wedged;
    ASSERT_FALSE(wedged.address().empty());
    std::map<std::string, std::string> env = environment();
    env["DBUS_SYSTEM_BUS_ADDRESS"] = wedged.address();
    // The last position is a file: no bus is touched at all.
    const zutest::ProgramResult last =
        zutest::runProgram(ZU_POSITION_PROGRAM, {"--last"}, env, 10000);
    EXPECT_EQ(last.exitStatus, 0) << last.err;
    EXPECT_NE(last.out.find("52.520000 13.405000"), std::string::npos) << last.out;
    EXPECT_FALSE(wedged.waitForConnection(0));

    const zutest::ProgramResult supported =
        zutest::runProgram(ZU_POSITION_PROGRAM, {"--supported", "--timeout", "1000"}, env, 10000);
    EXPECT_EQ(supported.exitStatus, 3) << supported.err;
    EXPECT_TRUE(isOneReasonLine(supported.err));
    EXPECT_NE(supported.err.find("took the connection but did not answer"), std::string::npos)
        << supported.err;

    // Without a timeout, a signal ends the wait.
    wedged.dropWaiting();
    zutest::ChildProgram interrupted(ZU_POSITION_PROGRAM, {"--supported"}, env);
    ASSERT_TRUE(interrupted.start());
    ASSERT_TRUE(wedged.waitForConnection(10000));
    interrupted.sendSignal(SIGTERM);
    const zutest::ProgramResult ended = interrupted.wait(10000);
    EXPECT_EQ(ended.exitStatus, 3) << ended.err;
    EXPECT_NE(ended.err.find("interrupted"), std::string::npos) << ended.err;
}

TEST_F(ProgramTest, ReasonsNameWhatReallyFailed)
{
    // A bus that never completes the connection: the bus did not answer, not
    // the service, which was never asked.
    WedgedSocket wedged;
    ASSERT_FALSE(wedged.address().empty());
    std::map<std::string, std::string> env = environment();
    env["DBUS_SYSTEM_BUS_ADDRESS"] = wedged.address();
    const zutest::ProgramResult once =
        zutest::runProgram(ZU_POSITION_PROGRAM, {"--once", "--timeout", "1000"}, env, 10000);
    EXPECT_EQ(once.exitStatus, 3) << once.err;
    EXPECT_NE(once.err.find("system bus"), std::string::npos) << once.err;
    EXPECT_EQ(once.err.find("agent"), std::string::npos) << once.err;

    // A service that the bus knows but cannot start is installed, not missing.
    char pattern[] = "/tmp/zu-test-activation-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path directory = pattern;
    {
        zutest::PrivateBus activating(writeBrokenActivationBus(directory));
        ASSERT_TRUE(activating.isRunning());
        env["DBUS_SYSTEM_BUS_ADDRESS"] = activating.address();
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"--once", "--json"}, {"--follow", "--json"}}) {
            SCOPED_TRACE(args.front());
            const zutest::ProgramResult result =
                zutest::runProgram(ZU_POSITION_PROGRAM, args, env, 20000);
            EXPECT_EQ(result.exitStatus, 1) << result.err;
            EXPECT_TRUE(isOneReasonLine(result.err));
            EXPECT_NE(result.err.find("failed to start"), std::string::npos) << result.err;
            EXPECT_NE(result.err.find("journalctl"), std::string::npos) << result.err;
            EXPECT_EQ(result.err.find("not installed"), std::string::npos) << result.err;
            EXPECT_EQ(parseLine(result.out)["kind"], "service-failed") << result.out;
        }
    }
    std::filesystem::remove_all(directory);
}

TEST_F(ProgramTest, APeersTextCannotActOnTheTerminal)
{
    startSimulator({"--position", "52.52,13.405"});
    ASSERT_TRUE(control().failNext("Start", "org.freedesktop.DBus.Error.AccessDenied",
                                   "gnp.exe\u202e\x1b[2J"));
    const zutest::ProgramResult result = run({"--once", "--json"});
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_EQ(result.err.find("\u202e"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find('\x1b'), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("gnp.exe\\u202e\\x1b[2J"), std::string::npos) << result.err;
    EXPECT_EQ(parseLine(result.out)["reason"].get<std::string>().find("\u202e"), std::string::npos)
        << result.out;
}

TEST_F(ProgramTest, VerboseShowsTheErrorNameApartFromItsMessage)
{
    startSimulator({});
    ASSERT_TRUE(control().failNext("CreateClient", noReply, "Method call timed out"));
    const zutest::ProgramResult result = run({"--once", "--verbose"});
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    const std::string reason = result.err.substr(result.err.rfind("zu-position: "));
    EXPECT_NE(reason.find("\"org.freedesktop.DBus.Error.NoReply\" \"Method call timed out\""),
              std::string::npos)
        << reason;
}

TEST_F(ProgramTest, APositionFromAnEarlierRunIsMarkedWhenFollowing)
{
    startSimulator({"--position", "48.8566,2.3522", "--period", "3600000"});
    ASSERT_EQ(run({"--once"}).exitStatus, 0);
    simulatorControl.reset();
    simulator.reset();
    startSimulator({"--position", "40.4168,-3.7038", "--period", "200"});

    // --count counts the positions from the service: the kept one comes on top.
    const zutest::ProgramResult text = run({"--follow", "--count", "1"});
    ASSERT_EQ(text.exitStatus, 0) << text.err;
    const std::vector<std::string> lines = text.outLines();
    ASSERT_EQ(lines.size(), 2U) << text.out;
    EXPECT_NE(lines[0].find("48.856600"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].substr(lines[0].size() - 7), " cached") << lines[0];
    EXPECT_EQ(lines[1].find("cached"), std::string::npos) << lines[1];

    // A track is where one went: the old position only when asked for.
    for (const bool withCached : {false, true}) {
        SCOPED_TRACE(withCached);
        std::vector<std::string> args = {"--follow", "--count", "2", "--gpx"};
        if (withCached)
            args.emplace_back("--with-cached");
        const zutest::ProgramResult gpx = run(args);
        ASSERT_EQ(gpx.exitStatus, 0) << gpx.err;
        EXPECT_EQ(occurrences(gpx.out, "<trkpt "), withCached ? 3U : 2U) << gpx.out;
        EXPECT_EQ(occurrences(gpx.out, "<type>cached</type>"), withCached ? 1U : 0U) << gpx.out;
    }
}

// A setting the service refused leaves the client unserved (its requested
// level stays at the service's default, below the source's): the timeout's
// reason names the refused setting, not "none of its sources has a fix" alone.
TEST_F(ProgramTest, TimeoutAfterARefusedSettingNamesIt)
{
    startSimulator({"--position", "52.52,13.405"});
    ASSERT_TRUE(control().failNext("Set:RequestedAccuracyLevel",
                                   "org.freedesktop.DBus.Error.AccessDenied", "Not for you"));
    const zutest::ProgramResult result = run({"--once", "--timeout", "1500", "--json"});
    EXPECT_EQ(result.exitStatus, 3) << result.err;
    EXPECT_NE(result.err.find("RequestedAccuracyLevel"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Not for you"), std::string::npos) << result.err;
}
