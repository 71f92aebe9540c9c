// zu-position's deadlines hold whatever the service does: a single update's
// timeout, and SIGINT, SIGTERM and SIGHUP, end the program promptly even while
// it waits for a service or a bus that never answers.
#include "ProgramFixture.h"
#include "WedgedSocket.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

TEST_F(ProgramTest, SingleUpdateTimeoutHoldsWhileACallIsNeverAnswered)
{
    startSimulator({"--position", "52.52,13.405"});
    for (const std::string member :
         {"Set:DesktopId", "Set:RequestedAccuracyLevel", "Get:Latitude"}) {
        SCOPED_TRACE(member);
        ASSERT_TRUE(control().reset());
        ASSERT_TRUE(control().dropNext(member));
        const Clock::time_point start = Clock::now();
        const zutest::ProgramResult result = run({"--once", "--timeout", "1500", "--json"});
        EXPECT_LT(secondsSince(start), 5.0); // 25 s for each unanswered call before
        EXPECT_EQ(result.exitStatus, 3) << result.err;
        EXPECT_EQ(parseLine(result.out)["type"], "timeout") << result.out;
        EXPECT_TRUE(isOneReasonLine(result.err));
    }
}

TEST_F(ProgramTest, SignalsEndFollowAtOnceDuringAReadThatIsNeverAnswered)
{
    startSimulator({"--position", "52.52,13.405,34,5", "--period", "200"});
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        std::filesystem::remove(lastPositionFile());
        ASSERT_TRUE(control().reset());
        std::unique_ptr<zutest::ChildProgram> program = start({"--follow", "--json"});
        ASSERT_TRUE(program->readLine(10000));
        const auto latitudeReads = [this] {
            const std::vector<std::string> calls = programCalls();
            return std::count(calls.begin(), calls.end(), "Get:Latitude");
        };
        const auto readsBeforeDrop = latitudeReads();
        ASSERT_TRUE(control().dropNext("Get:Latitude"));
        // A position's seven reads go out together, so the unanswered one is
        // not the last call: the program is caught in its wait once reads stop
        // coming, with fixes due every 200 ms (bounded by 5 s).
        const auto caughtBy = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        auto readsBefore = latitudeReads();
        for (int unchanged = 0; unchanged < 4 && std::chrono::steady_clock::now() < caughtBy;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const auto reads = latitudeReads();
            unchanged = reads == readsBefore && reads > readsBeforeDrop ? unchanged + 1 : 0;
            readsBefore = reads;
        }
        ASSERT_GT(readsBefore, readsBeforeDrop);
        ASSERT_TRUE(lastCallBecomes("Get:Heading", 1000));

        const Clock::time_point start = Clock::now();
        program->sendSignal(signal);
        // Signals that follow neither send the read again nor wait longer.
        program->sendSignal(SIGINT);
        program->sendSignal(SIGINT);
        const zutest::ProgramResult result = program->wait(10000);
        EXPECT_LT(secondsSince(start), 2.0);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_TRUE(std::filesystem::exists(lastPositionFile())) << "the position is kept";
        EXPECT_EQ(latitudeReads(), readsBefore) << "the unanswered read was not sent again";
    }
}

TEST_F(ProgramTest, UpdatesQueuedBehindTheAnswerAreDroppedNotHandled)
{
    // Fixes every 20 ms while the first position's latitude takes 500 ms: a
    // run of updates is queued when the answer is printed.
    startSimulator({"--position", "52.52,13.405", "--period", "20"});
    ASSERT_TRUE(control().delayNext("Get:Latitude", 500));
    const zutest::ProgramResult result = run({"--once", "--json"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    ASSERT_EQ(parseLines(result).size(), 1U);
    const std::vector<std::string> calls = programCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Get:Latitude"), 1);
    EXPECT_TRUE(clientGivenBack());
}

TEST_F(ProgramTest, AWedgedBusHoldsNeitherTheTimeoutNorASignal)
{
    WedgedSocket wedged;
    ASSERT_FALSE(wedged.address().empty());
    std::map<std::string, std::string> env = environment();
    env["DBUS_SYSTEM_BUS_ADDRESS"] = wedged.address();

    Clock::time_point start = Clock::now();
    const zutest::ProgramResult once =
        zutest::runProgram(ZU_POSITION_PROGRAM, {"--once", "--timeout", "1000"}, env, 30000);
    EXPECT_LT(secondsSince(start), 5.0); // sd-bus's 90 s authentication timeout before
    EXPECT_EQ(once.exitStatus, 3) << once.err;
    EXPECT_TRUE(isOneReasonLine(once.err));

    wedged.dropWaiting();
    zutest::ChildProgram follow(ZU_POSITION_PROGRAM, {"--follow"}, env);
    ASSERT_TRUE(follow.start());
    // Making the source waits for the bus now (the signals are watched by then).
    ASSERT_TRUE(wedged.waitForConnection(20000));
    start = Clock::now();
    follow.sendSignal(SIGTERM);
    const zutest::ProgramResult ended = follow.wait(10000);
    EXPECT_LT(secondsSince(start), 2.0);
    EXPECT_EQ(ended.exitStatus, 0) << ended.err;

    // Without a limit of its own, the set-up is bounded by a call's time.
    env["SYSTEMD_BUS_TIMEOUT"] = "1";
    start = Clock::now();
    const zutest::ProgramResult unlimited =
        zutest::runProgram(ZU_POSITION_PROGRAM, {"--follow"}, env, 30000);
    EXPECT_LT(secondsSince(start), 5.0);
    EXPECT_EQ(unlimited.exitStatus, 1) << unlimited.err;
    EXPECT_NE(unlimited.err.find("system bus"), std::string::npos) << unlimited.err;
}
