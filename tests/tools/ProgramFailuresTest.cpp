// zu-position's failures: each ends with its exit status and one line on
// stderr that says why, never with a hang or a crash.
#include "ProgramFixture.h"

TEST_F(ProgramTest, UsageErrorsExitWithTwo)
{
    // No simulator runs in this test, and an absent service gives status 1, so status 2 shows that
    // the arguments were refused before a service was needed. The rows cover options that exclude
    // each other, options that lack the mode they belong to, values out of range or not a number,
    // a missing value, an unknown option and a stray word.
    const std::vector<std::vector<std::string>> cases = {
        {"--once", "--follow"},
        {"--last", "--list"},
        {"--count", "3"},
        {"--follow", "--count", "0"},
        {"--satellite-only"},
        {"--methods", "gps"},
        {"--timeout", "-5"},
        {"--timeout", "-1"},
        {"--interval", "-1"},
        {"--timeout", "soon"},
        {"--interval"},
        {"--no-such-option"},
        {"extra"},
    };
    for (const std::vector<std::string> &args : cases) {
        const zutest::ProgramResult result = run(args);
        std::string shown;
        for (const std::string &arg : args)
            shown += arg + " ";
        EXPECT_EQ(result.exitStatus, 2) << shown;
        EXPECT_TRUE(result.out.empty()) << shown << result.out;
        EXPECT_FALSE(result.err.empty()) << shown;
        // A short reason, not the limits of a double written out.
        EXPECT_LT(result.err.size(), 200U) << shown << result.err;
    }
}

// The integer options' ranges say their limits, in the refusal and in --help;
// the limits themselves are accepted.
TEST_F(ProgramTest, IntegerRangesNameTheirLimits)
{
    // Both sides of the range are tried: -1 is one below 0, and 2147483648 is one above the
    // largest signed 32-bit integer. Text such as "5s" gets the same refusal as a number out of
    // range. Each expected text includes its newline, so nothing more may stand on that line.
    const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
        {{"--timeout", "-1"}, "--timeout: Value -1 not in range 0 to 2147483647\n"},
        {{"--interval", "2147483648"},
         "--interval: Value 2147483648 not in range 0 to 2147483647\n"},
        {{"--follow", "--count", "0"}, "--count: Value 0 not in range 1 to 2147483647\n"},
        {{"--timeout", "5s"}, "--timeout: Value 5s not in range 0 to 2147483647\n"},
    };
    for (const auto &[args, line] : refused) {
        const zutest::ProgramResult result = run(args);
        EXPECT_EQ(result.exitStatus, 2) << line;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test: further text may follow the refusal.
        EXPECT_EQ(result.err.rfind(line, 0), 0U) << result.err;
    }
    // Two runs, with both options at 0 and then both at 2147483647. The mode --list succeeds
    // without a service, so the status depends on the arguments alone.
    for (const std::string limit : {"0", "2147483647"})
        EXPECT_EQ(run({"--list", "--timeout", limit, "--interval", limit}).exitStatus, 0) << limit;
    const zutest::ProgramResult help = run({"--help"});
    // These match the help text to the letter, so a change to an option's type, range or default
    // shows up here. The count starts at 1, the other two at 0.
    for (const std::string range :
         {"--timeout INT:INT in [0 - 2147483647]=0", "--interval INT:INT in [0 - 2147483647]",
          "--count UINT:INT in [1 - 2147483647]"})
        EXPECT_NE(help.out.find(range), std::string::npos) << range << " in " << help.out;
}

TEST_F(ProgramTest, HelpAndVersionExitWithZeroUnlessTheyCannotBeWritten)
{
    const zutest::ProgramResult help = run({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_NE(help.out.find("--follow"), std::string::npos);
    // Scripts learn the statuses where they learn the options.
    for (const std::string status :
         {"Exit status:", "  1  ", "  2  usage error", "  3  ", "SIGHUP"})
        EXPECT_NE(help.out.find(status), std::string::npos) << status << " in " << help.out;
    const zutest::ProgramResult version = run({"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.out.rfind("zu-position ", 0), 0U) << version.out;

    // Help that cannot be written is not help given.
    for (const std::string option : {"--help", "--version"}) {
        // After -c and its script, the shell takes the program as $0 and the option as $1. With
        // exec the program replaces the shell, so the status checked is its own. Opening /dev/full
        // works but writing to it fails with "no space left", which buffered output may only
        // notice when it is flushed.
        const zutest::ProgramResult full = zutest::runProgram(
            "/bin/sh", {"-c", "exec \"$0\" \"$1\" > /dev/full", ZU_POSITION_PROGRAM, option},
            environment());
        EXPECT_EQ(full.exitStatus, 1) << option;
        EXPECT_TRUE(isOneReasonLine(full.err)) << option;
    }
}

TEST_F(ProgramTest, AServicesHugeErrorTextIsCutInTheReason)
{
    startSimulator({"--position", "52.52,13.405"});
    const std::string huge(10 * 1024 * 1024, 'x');
    ASSERT_TRUE(control().failNext("Start", "org.freedesktop.DBus.Error.Failed", huge));
    const zutest::ProgramResult result = run({"--once"});
    EXPECT_EQ(result.exitStatus, 1);
    // The cut keeps a failure message from printing 10 MiB. It hides nothing from the check: a
    // longer text would lose its final newline here and fail, and the next line wants fewer than
    // 1000 bytes anyway.
    EXPECT_TRUE(isOneReasonLine(result.err.substr(0, 2000)));
    EXPECT_LT(result.err.size(), 1000U);
    EXPECT_NE(result.err.find("Error.Failed"), std::string::npos) << result.err.substr(0, 2000);
    EXPECT_NE(result.err.find("more bytes)"), std::string::npos) << result.err.substr(0, 2000);
}

TEST_F(ProgramTest, SingleUpdateTimeoutExitsWithThreeAndStopsTheClient)
{
    startSimulator({}); // serves no position until told to
    const zutest::ProgramResult result = run({"--once", "--timeout", "1000", "--json"});
    EXPECT_EQ(result.exitStatus, 3) << result.err;
    const nlohmann::json timeout = parseLine(result.out);
    EXPECT_EQ(timeout["type"], "timeout");
    // Adding the prefix and the newline to the JSON reason must give the whole of stderr, so the
    // two texts cannot drift apart and no other line can slip in.
    EXPECT_EQ("zu-position: " + timeout["reason"].get<std::string>() + "\n", result.err);
    EXPECT_TRUE(isOneReasonLine(result.err));
    EXPECT_TRUE(clientGivenBack());
}

TEST_F(ProgramTest, TimeoutBelowTheMinimumIntervalIsAnImmediateTimeout)
{
    startSimulator({"--position", "52.52,13.405"});
    // The simulator has a position to give, so status 3 comes from the 500 ms limit itself and not
    // from a source without a fix.
    const zutest::ProgramResult result = run({"--timeout", "500"});
    EXPECT_EQ(result.exitStatus, 3) << result.err;
    EXPECT_TRUE(result.out.empty()) << "text mode prints no timeout line";
}

TEST_F(ProgramTest, RefusedStartExitsWithOneAndSaysWhy)
{
    startSimulator({"--position", "52.52,13.405", "--deny", "zu-position"});
    const zutest::ProgramResult result = run({"--once", "--json"});
    EXPECT_EQ(result.exitStatus, 1);
    const nlohmann::json error = parseLine(result.out);
    EXPECT_EQ(error["type"], "error");
    EXPECT_EQ(error["code"], 0);
    EXPECT_EQ(error["kind"], "refused-id");
    EXPECT_TRUE(isOneReasonLine(result.err));
    EXPECT_NE(result.err.find("refused the desktop id"), std::string::npos) << result.err;
    // The same reason on both sides.
    EXPECT_EQ("zu-position: " + error["reason"].get<std::string>() + "\n", result.err);
}

TEST_F(ProgramTest, FailedCallsExitWithOne)
{
    startSimulator({"--position", "52.52,13.405"});
    // The two members fail at different stages: CreateClient before there is a client, Start when
    // one already exists. A follower waits out NoReply, but AccessDenied has to end it.
    for (const std::string member : {"CreateClient", "Start"}) {
        SCOPED_TRACE(member);
        // One failure is armed for each run. The first run uses up the one for CreateClient, so
        // the second gets past that call and fails at Start.
        ASSERT_TRUE(
            control().failNext(member, "org.freedesktop.DBus.Error.AccessDenied", "not for you"));
        const zutest::ProgramResult result = run({"--follow"});
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_TRUE(result.out.empty()) << result.out;
        EXPECT_TRUE(isOneReasonLine(result.err));
        EXPECT_NE(result.err.find("not for you"), std::string::npos) << result.err;
    }
}

// A follower waits for the service instead (ProgramAnswersTest).
TEST_F(ProgramTest, AbsentServiceExitsWithOne)
{
    // The bus is up but no simulator was started, so the program connects and finds nobody behind
    // the service's name.
    for (const std::string mode : {"--once", "--supported"}) {
        const zutest::ProgramResult result = run({mode});
        EXPECT_EQ(result.exitStatus, 1) << mode;
        EXPECT_TRUE(result.out.empty()) << mode << result.out;
        EXPECT_TRUE(isOneReasonLine(result.err)) << mode;
    }
}

TEST_F(ProgramTest, UnreachableBusExitsWithOne)
{
    std::map<std::string, std::string> env = environment();
    // The map is this test's own copy, so the changed address reaches only the children started
    // below. As no socket exists at that path, connecting fails outright, unlike a wedged socket,
    // which takes the connection and stays silent.
    env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=/nonexistent/zu-test/system_bus_socket";
    for (const std::string mode : {"--once", "--supported"}) {
        const zutest::ProgramResult result =
            zutest::runProgram(ZU_POSITION_PROGRAM, {mode}, env, 30000);
        EXPECT_EQ(result.exitStatus, 1) << mode;
        EXPECT_TRUE(isOneReasonLine(result.err)) << mode;
        EXPECT_NE(result.err.find("system bus"), std::string::npos) << result.err;
    }
}

TEST_F(ProgramTest, UnknownProviderExitsWithOne)
{
    const zutest::ProgramResult result = run({"--provider", "no-such-provider"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(isOneReasonLine(result.err));
    // An absent service would give status 1 as well, and no simulator runs here. Only the
    // provider's name in the reason tells the two failures apart.
    EXPECT_NE(result.err.find("no-such-provider"), std::string::npos) << result.err;
}
