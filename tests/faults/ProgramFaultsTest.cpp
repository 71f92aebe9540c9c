// zu-position --follow while the service restarts and while the bus goes away.
#include <tools/ProgramFixture.h>

#include <csignal>

TEST_F(ProgramTest, FollowGoesOnAcrossARestartOfTheService)
{
    // A fix every 100 ms keeps lines coming, so readLine() need not wait for a new publication.
    startSimulator({"--position", "48.8566,2.3522", "--period", "100"});
    auto program = start({"--follow", "--json"});
    const std::optional<std::string> first = program->readLine(10000);
    ASSERT_TRUE(first) << program->wait(1000).err;
    EXPECT_DOUBLE_EQ(parseLine(*first)["latitude"].get<double>(), 48.8566);

    // SIGKILL leaves the service no chance to say goodbye. The new instance has another position,
    // so the latitude tells which one a line came from.
    simulator->kill(SIGKILL);
    startSimulator({"--position", "40.4168,-3.7038", "--period", "100"});
    bool fromNewInstance = false;
    // Lines printed before the kill may still be waiting in the pipe, so up to 50 are read before
    // the test gives up.
    for (int line = 0; line < 50 && !fromNewInstance; ++line) {
        const std::optional<std::string> next = program->readLine(10000);
        ASSERT_TRUE(next) << program->wait(1000).err;
        fromNewInstance = parseLine(*next)["latitude"].get<double>() == 40.4168;
    }
    EXPECT_TRUE(fromNewInstance);

    program->sendSignal(SIGTERM);
    const zutest::ProgramResult result = program->wait(10000);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // Looks at the whole output, so an error reported during the gap between the two instances
    // fails the test as well.
    EXPECT_EQ(result.out.find("\"error\""), std::string::npos) << result.out;
}

TEST_F(ProgramTest, FollowEndsAtOnceWhenTheBusGoesAway)
{
    startSimulator({"--position", "48.8566,2.3522", "--period", "100"});
    auto program = start({"--follow", "--json"});
    ASSERT_TRUE(program->readLine(10000)) << program->wait(1000).err;

    bus.kill(SIGKILL);
    // The program gets no signal here; it has to end by itself within five seconds of losing the
    // bus.
    const zutest::ProgramResult result = program->wait(5000);
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_TRUE(isOneReasonLine(result.err)) << result.err;
    EXPECT_NE(result.err.find("system bus"), std::string::npos) << result.err;
    const std::vector<std::string> lines = result.outLines();
    ASSERT_FALSE(lines.empty());
    // Positions may come before it, but the error object must be the last line, and its code
    // equals the exit status, 1.
    const nlohmann::json error = parseLine(lines.back());
    EXPECT_EQ(error["type"], "error");
    EXPECT_EQ(error["code"], 1);
    EXPECT_EQ(error["kind"], "no-bus");
    EXPECT_NE(error["reason"].get<std::string>().find("system bus"), std::string::npos) << error;
}
