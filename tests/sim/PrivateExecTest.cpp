// --private and --exec: the command's view of the bus, its status, and that
// nothing started is left behind.
#include "ChildProcess.h"
#include "TestClient.h"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace simtest {
namespace {

constexpr const char *simulatorPath = ZU_BUILD_DIR "/bin/zu-geoclue-sim";
constexpr const char *prefix = "DBUS_SYSTEM_BUS_ADDRESS=";

// "unix:path=/tmp/zu-geoclue-sim-XXXX/system_bus_socket,guid=..." -> the directory.
std::string directoryOf(const std::string &address)
{
    const std::size_t start = address.find("path=");
    const std::size_t end = address.find("/system_bus_socket");
    if (start == std::string::npos || end == std::string::npos)
        return {};
    return address.substr(start + 5, end - start - 5);
}

void expectNothingLeft(const std::string &directory)
{
    ASSERT_FALSE(directory.empty());
    EXPECT_FALSE(std::filesystem::exists(directory));
    EXPECT_FALSE(anyProcessMentions(directory)) << "a dbus-daemon of " << directory << " remains";
}

// With --exec the address line goes to standard error, so that standard
// output is the command's alone and can be piped into another tool.
std::string addressOf(ChildProcess &simulator)
{
    const std::string line = simulator.readErrorLine(prefix);
    return line.empty() ? std::string() : line.substr(std::strlen(prefix));
}

TEST(PrivateExec, CommandSeesTheAddressAndItsStatusIsPassedThrough)
{
    ChildProcess simulator({simulatorPath, "--private", "--exec", "/bin/sh", "-c",
                            "echo \"seen=$DBUS_SYSTEM_BUS_ADDRESS\"; exit 7"});
    const std::string address = addressOf(simulator);
    ASSERT_FALSE(address.empty()) << simulator.errors();
    EXPECT_EQ(simulator.wait(), 7);
    EXPECT_EQ(simulator.output(), "seen=" + address + "\n") << "standard output is the command's";
    expectNothingLeft(directoryOf(address));
}

TEST(PrivateExec, WithoutACommandTheAddressIsOnStandardOutput)
{
    ChildProcess simulator({simulatorPath, "--private"});
    const std::string first = simulator.readLine();
    ASSERT_EQ(first.rfind(prefix, 0), 0u) << first;
    ASSERT_EQ(kill(simulator.pid(), SIGTERM), 0);
    EXPECT_EQ(simulator.wait(), 0);
}

// The daemon's complaint that it may not raise its descriptor limit is noise
// to every user; what the command writes to stderr still comes through.
TEST(PrivateExec, TheDaemonsStartupNoiseStaysOutOfStderr)
{
    ChildProcess simulator(
        {simulatorPath, "--private", "--exec", "/bin/sh", "-c", "echo from-the-command >&2"});
    EXPECT_EQ(simulator.wait(), 0);
    EXPECT_EQ(simulator.errors().find("fd limit"), std::string::npos) << simulator.errors();
    EXPECT_NE(simulator.errors().find("from-the-command"), std::string::npos);
}

TEST(PrivateExec, ArgumentsReachTheCommandWithoutAShell)
{
    ChildProcess simulator(
        {simulatorPath, "--private", "--exec", "/bin/echo", "$HOME;", "`id`", "--track", "x"});
    EXPECT_EQ(simulator.readLine(), "$HOME; `id` --track x");
    EXPECT_EQ(simulator.wait(), 0);
}

// A hang-up ends the simulator as cleanly as SIGTERM.
class EndingSignal : public testing::TestWithParam<int>
{};

TEST_P(EndingSignal, EndsTheCommandTheDaemonAndTheDirectory)
{
    // A duration of its own, so that parallel cases do not see each other's command.
    const std::string duration = "29.1" + std::to_string(GetParam());
    ChildProcess simulator({simulatorPath, "--private", "--exec", "/bin/sleep", duration});
    const std::string address = addressOf(simulator);
    ASSERT_FALSE(address.empty()) << simulator.errors();
    TestClient client(address);
    ASSERT_TRUE(client.isConnected());
    EXPECT_EQ(client.getClient(), "/org/freedesktop/GeoClue2/Client/1");

    ASSERT_EQ(kill(simulator.pid(), GetParam()), 0);
    EXPECT_EQ(simulator.wait(), 128 + GetParam());
    expectNothingLeft(directoryOf(address));
    EXPECT_FALSE(anyProcessMentions(duration)) << "the command outlived the simulator";
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, testing::Values(SIGTERM, SIGHUP),
                         [](const auto &param) { return std::string(sigabbrev_np(param.param)); });

} // namespace
} // namespace simtest
