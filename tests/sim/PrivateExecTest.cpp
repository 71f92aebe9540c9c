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

TEST(PrivateExec, CommandSeesTheAddressAndItsStatusIsPassedThrough)
{
    ChildProcess simulator({simulatorPath, "--private", "--exec", "/bin/sh", "-c",
                            "echo \"seen=$DBUS_SYSTEM_BUS_ADDRESS\"; exit 7"});
    const std::string first = simulator.readLine();
    ASSERT_EQ(first.rfind(prefix, 0), 0u) << first;
    const std::string address = first.substr(std::strlen(prefix));
    EXPECT_EQ(simulator.readLine(), "seen=" + address);
    EXPECT_EQ(simulator.wait(), 7);
    expectNothingLeft(directoryOf(address));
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
    ASSERT_EQ(simulator.readLine().rfind(prefix, 0), 0u);
    EXPECT_EQ(simulator.readLine(), "$HOME; `id` --track x");
    EXPECT_EQ(simulator.wait(), 0);
}

TEST(PrivateExec, SigtermEndsTheCommandTheDaemonAndTheDirectory)
{
    ChildProcess simulator({simulatorPath, "--private", "--exec", "/bin/sleep", "29.123"});
    const std::string first = simulator.readLine();
    ASSERT_EQ(first.rfind(prefix, 0), 0u) << first;
    const std::string address = first.substr(std::strlen(prefix));
    TestClient client(address);
    ASSERT_TRUE(client.isConnected());
    EXPECT_EQ(client.getClient(), "/org/freedesktop/GeoClue2/Client/1");

    ASSERT_EQ(kill(simulator.pid(), SIGTERM), 0);
    EXPECT_EQ(simulator.wait(), 128 + SIGTERM);
    expectNothingLeft(directoryOf(address));
    EXPECT_FALSE(anyProcessMentions("29.123")) << "the command outlived the simulator";
}

} // namespace
} // namespace simtest
