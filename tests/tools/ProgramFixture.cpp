/*
 * Gives the program tests a private bus, a simulator started on demand and zu-position run as a
 * child that takes this bus for its system bus. A test that needs a service starts the simulator
 * first, arms faults through control(), runs the program, then reads the call log to see what was
 * asked.
 */
#include "ProgramFixture.h"

#include <chrono>
#include <cstdlib>
#include <thread>

void ProgramTest::SetUp()
{
    ASSERT_TRUE(bus.isRunning());
}

void ProgramTest::startSimulator(const std::vector<std::string> &args)
{
    // The assignment destroys an earlier simulator object before the new one is started. A failed
    // start ends only this helper; the calling test runs on with the failure recorded.
    simulator = std::make_unique<zutest::SimulatorProcess>(bus.address(), args);
    ASSERT_TRUE(simulator->start());
}

zutest::SimulatorControl &ProgramTest::control()
{
    if (!simulatorControl)
        simulatorControl = std::make_unique<zutest::SimulatorControl>(bus.address());
    return *simulatorControl;
}

std::map<std::string, std::string> ProgramTest::environment() const
{
    // The test run's environment is kept (its own data home); the bus is this test's.
    return {{"DBUS_SYSTEM_BUS_ADDRESS", bus.address()},
            {"ZU_LOGGING_RULES", ""},
            {"ZU_GEOCLUE_APP_DESKTOP_ID", ""}};
}

zutest::ProgramResult ProgramTest::run(const std::vector<std::string> &args, int timeoutMs)
{
    return zutest::runProgram(ZU_POSITION_PROGRAM, args, environment(), timeoutMs);
}

std::unique_ptr<zutest::ChildProgram> ProgramTest::start(const std::vector<std::string> &args)
{
    auto program = std::make_unique<zutest::ChildProgram>(ZU_POSITION_PROGRAM, args, environment());
    // ASSERT_TRUE would not compile here, as it returns without a value.
    EXPECT_TRUE(program->start());
    return program;
}

std::vector<std::string> ProgramTest::programCalls()
{
    // The simulator logs only the calls of its clients, not those of the control.
    std::vector<std::string> members;
    for (const zutest::CallRecord &call : control().callLog())
        members.push_back(call.member);
    return members;
}

::testing::AssertionResult ProgramTest::lastCallBecomes(const std::string &member, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<std::string> calls;
    // The log is read at least once, even with a timeout of 0. The deadline is checked after the
    // 20 ms sleep, so the wait can run slightly over.
    do {
        calls = programCalls();
        if (!calls.empty() && calls.back() == member)
            return ::testing::AssertionSuccess();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return ::testing::AssertionFailure()
           << "last call " << (calls.empty() ? "(none)" : calls.back()) << ", not " << member;
}

// The last word to the service is DeleteClient: a client that was started is
// stopped with it.
::testing::AssertionResult ProgramTest::clientGivenBack(int timeoutMs)
{
    return lastCallBecomes("DeleteClient", timeoutMs);
}

std::string ProgramTest::lastPositionFile()
{
    const char *dataHome = std::getenv("XDG_DATA_HOME");
    return std::string(dataHome ? dataHome : "") + "/zuposition-geoclue2";
}

nlohmann::json ProgramTest::parseLine(const std::string &line)
{
    // With exceptions off, text that is not exactly one JSON value, such as two lines at once,
    // gives a discarded value.
    return nlohmann::json::parse(line, nullptr, false);
}

std::vector<nlohmann::json> ProgramTest::parseLines(const zutest::ProgramResult &result)
{
    std::vector<nlohmann::json> lines;
    for (const std::string &line : result.outLines())
        lines.push_back(parseLine(line));
    return lines;
}

::testing::AssertionResult isOneReasonLine(const std::string &err)
{
    if (err.rfind("zu-position: ", 0) != 0)
        return ::testing::AssertionFailure() << "no reason line: \"" << err << "\"";
    // The first newline must be the last character. The prefix check has to come first: for empty
    // text, size() - 1 wraps round to npos, which is also what find() returns, and the text would
    // pass.
    if (err.find('\n') != err.size() - 1)
        return ::testing::AssertionFailure() << "more than one line: \"" << err << "\"";
    return ::testing::AssertionSuccess();
}
