// --private and --exec: the command's view of the bus, its status, and that
// nothing started is left behind.
#include "TestClient.h"

#include <support/ChildProgram.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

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

// True when any process on the machine has `text` in its command line. A
// process may end at any moment while /proc is read: its entry then vanishes
// or reads as an error (ESRCH), and it mentions nothing. (std::ifstream throws
// on such a read error, so the file is read with read(2).)
bool anyProcessMentions(const std::string &text)
{
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const int fd = ::open((entry->path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        std::string cmdline;
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
            cmdline.append(buffer, static_cast<std::size_t>(got));
        ::close(fd);
        if (cmdline.find(text) != std::string::npos)
            return true;
    }
    return false;
}

void expectNothingLeft(const std::string &directory)
{
    ASSERT_FALSE(directory.empty());
    EXPECT_FALSE(std::filesystem::exists(directory));
    EXPECT_FALSE(anyProcessMentions(directory)) << "a dbus-daemon of " << directory << " remains";
}

// With --exec the address line goes to standard error, so that standard
// output is the command's alone and can be piped into another tool.
std::string addressOf(zutest::ChildProgram &simulator)
{
    const std::optional<std::string> line = simulator.readErrorLine(prefix, 10000);
    return line ? line->substr(std::strlen(prefix)) : std::string();
}

TEST(PrivateExec, CommandSeesTheAddressAndItsStatusIsPassedThrough)
{
    zutest::ChildProgram simulator(
        simulatorPath,
        {"--private", "--exec", "/bin/sh", "-c", "echo \"seen=$DBUS_SYSTEM_BUS_ADDRESS\"; exit 7"});
    ASSERT_TRUE(simulator.start());
    const std::string address = addressOf(simulator);
    ASSERT_FALSE(address.empty()) << simulator.errors();
    const zutest::ProgramResult result = simulator.wait(15000);
    EXPECT_EQ(result.exitStatus, 7);
    EXPECT_EQ(result.out, "seen=" + address + "\n") << "standard output is the command's";
    expectNothingLeft(directoryOf(address));
}

TEST(PrivateExec, WithoutACommandTheAddressIsOnStandardOutput)
{
    zutest::ChildProgram simulator(simulatorPath, {"--private"});
    ASSERT_TRUE(simulator.start());
    const std::string first = simulator.readLine(10000).value_or("");
    ASSERT_EQ(first.rfind(prefix, 0), 0u) << first;
    ASSERT_EQ(kill(simulator.pid(), SIGTERM), 0);
    EXPECT_EQ(simulator.wait(15000).exitStatus, 0);
}

// The daemon's complaint that it may not raise its descriptor limit is noise
// to every user; what the command writes to stderr still comes through.
TEST(PrivateExec, TheDaemonsStartupNoiseStaysOutOfStderr)
{
    zutest::ChildProgram simulator(
        simulatorPath, {"--private", "--exec", "/bin/sh", "-c", "echo from-the-command >&2"});
    ASSERT_TRUE(simulator.start());
    const zutest::ProgramResult result = simulator.wait(15000);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err.find("fd limit"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("from-the-command"), std::string::npos);
}

TEST(PrivateExec, ArgumentsReachTheCommandWithoutAShell)
{
    zutest::ChildProgram simulator(
        simulatorPath, {"--private", "--exec", "/bin/echo", "$HOME;", "`id`", "--track", "x"});
    ASSERT_TRUE(simulator.start());
    EXPECT_EQ(simulator.readLine(10000).value_or(""), "$HOME; `id` --track x");
    EXPECT_EQ(simulator.wait(15000).exitStatus, 0);
}

// What the command stores in its data home (a last-position file of a
// simulated position) stays out of the user's own, unless asked otherwise.
TEST(PrivateExec, TheCommandHasAPrivateDataHomeUnlessKeepDataHome)
{
    char pattern[] = "/tmp/zu-sim-own-data-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string own = pattern;
    const char *script = "test -d \"$XDG_DATA_HOME\" && touch \"$XDG_DATA_HOME/last-position\" && "
                         "echo \"$XDG_DATA_HOME\"";
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "--keep-data-home" : "private");
        std::vector<std::string> args = {"--private"};
        if (keep)
            args.push_back("--keep-data-home");
        for (const char *arg : {"--exec", "/bin/sh", "-c", script})
            args.push_back(arg);
        zutest::ChildProgram simulator(simulatorPath, args, {{"XDG_DATA_HOME", own}});
        ASSERT_TRUE(simulator.start());
        const zutest::ProgramResult result = simulator.wait(15000);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        const std::string seen = result.out.substr(0, result.out.find('\n'));
        EXPECT_EQ(std::filesystem::exists(own + "/last-position"), keep);
        if (keep) {
            EXPECT_EQ(seen, own);
        } else {
            EXPECT_NE(seen, own);
            ASSERT_FALSE(seen.empty());
            EXPECT_FALSE(std::filesystem::exists(seen)) << "the private data home is removed";
        }
    }
    std::filesystem::remove_all(own);
}

// A hang-up ends the simulator as cleanly as SIGTERM.
class EndingSignal : public testing::TestWithParam<int>
{};

TEST_P(EndingSignal, EndsTheCommandTheDaemonAndTheDirectory)
{
    // A duration of its own, so that parallel cases do not see each other's
    // command; the closing 7 keeps one from being the start of another.
    const std::string duration = "29.1" + std::to_string(GetParam()) + "7";
    zutest::ChildProgram simulator(simulatorPath, {"--private", "--exec", "/bin/sleep", duration});
    ASSERT_TRUE(simulator.start());
    const std::string address = addressOf(simulator);
    ASSERT_FALSE(address.empty()) << simulator.errors();
    TestClient client(address);
    ASSERT_TRUE(client.isConnected());
    EXPECT_EQ(client.getClient(), "/org/freedesktop/GeoClue2/Client/1");

    ASSERT_EQ(kill(simulator.pid(), GetParam()), 0);
    EXPECT_EQ(simulator.wait(15000).exitStatus, 128 + GetParam());
    expectNothingLeft(directoryOf(address));
    EXPECT_FALSE(anyProcessMentions(duration)) << "the command outlived the simulator";
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, testing::Values(SIGTERM, SIGHUP),
                         [](const auto &param) { return std::string(sigabbrev_np(param.param)); });

} // namespace
} // namespace simtest
