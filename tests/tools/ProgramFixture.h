#pragma once

#include <support/ChildProgram.h>

#include <support/PrivateBus.h>
#include <support/SimulatorControl.h>
#include <support/SimulatorProcess.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

// A private bus for one test, the simulator on it (started by the test with
// the arguments it needs) and zu-position run as a child on that bus.
class ProgramTest : public ::testing::Test
{
protected:
    void SetUp() override;

    // Starts the simulator with `args`; fails the test when it does not come up.
    void startSimulator(const std::vector<std::string> &args);
    zutest::SimulatorControl &control();

    // zu-position with `args` on the test's bus, run to its end (bounded).
    zutest::ProgramResult run(const std::vector<std::string> &args, int timeoutMs = 30000);
    std::unique_ptr<zutest::ChildProgram> start(const std::vector<std::string> &args);
    std::map<std::string, std::string> environment() const;

    // Members that zu-position called on the simulator, in order.
    std::vector<std::string> programCalls();
    // Waits (bounded) until `member` is the last call that zu-position made:
    // the bus daemon may hand the service the program's last message after a
    // control call that the test makes later.
    ::testing::AssertionResult lastCallBecomes(const std::string &member, int timeoutMs = 5000);
    // The program's client was given back to the service at its end.
    ::testing::AssertionResult clientGivenBack(int timeoutMs = 5000);

    // The file that keeps the last position in this test's data home.
    static std::string lastPositionFile();

    static nlohmann::json parseLine(const std::string &line);
    static std::vector<nlohmann::json> parseLines(const zutest::ProgramResult &result);

    zutest::PrivateBus bus;
    std::unique_ptr<zutest::SimulatorProcess> simulator;
    std::unique_ptr<zutest::SimulatorControl> simulatorControl;
};

// One line on stderr that names the program.
::testing::AssertionResult isOneReasonLine(const std::string &err);
