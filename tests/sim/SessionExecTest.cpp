// --session with --exec: the command gets a private session bus beside the
// private system bus, and nothing of either is left behind.
#include <support/ChildProgram.h>

#include <filesystem>
#include <gtest/gtest.h>

namespace {

// Runs the simulator as a child program and judges it from outside, by its exit status, its output
// and the directories it leaves. In the first test a shell command uses the session bus and prints
// both bus addresses, from which `directoryOf` finds the directories that must be gone once the
// simulator has ended.
constexpr const char *simulatorPath = ZU_BUILD_DIR "/bin/zu-geoclue-sim";

// "unix:path=/tmp/zu-geoclue-sim-XXXX/NAME,guid=..." -> the directory.
std::string directoryOf(const std::string &address)
{
    const std::size_t start = address.find("path=");
    // The last slash is used because the two sockets have different names. For
    // "unix:path=/tmp/d/s,guid=1" the result is "/tmp/d".
    const std::size_t end = address.rfind('/');
    if (start == std::string::npos || end == std::string::npos || end < start)
        return {};
    return address.substr(start + 5, end - start - 5);
}

TEST(SessionExec, TheCommandHasALiveSessionBusOfItsOwn)
{
    // The session bus answers the command; both addresses are printed.
    const char *script = "dbus-send --session --print-reply --dest=org.freedesktop.DBus "
                         "/org/freedesktop/DBus org.freedesktop.DBus.GetId >/dev/null && "
                         "echo \"$DBUS_SESSION_BUS_ADDRESS\" && echo \"$DBUS_SYSTEM_BUS_ADDRESS\"";
    // The session address handed in leads nowhere, so dbus-send can succeed only if the simulator
    // replaces it for the command.
    zutest::ChildProgram simulator(
        simulatorPath,
        {"--private", "--position", "1,2", "--session", "--exec", "/bin/sh", "-c", script},
        {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}});
    ASSERT_TRUE(simulator.start());
    const zutest::ProgramResult result = simulator.wait(15000);
    // The script's steps are joined by &&, so status 0 means that the bus answered and both lines
    // were printed; only then can the output be split.
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::size_t newline = result.out.find('\n');
    const std::string session = result.out.substr(0, newline);
    const std::string system =
        result.out.substr(newline + 1, result.out.find('\n', newline + 1) - newline - 1);
    EXPECT_NE(session.find("/session_bus_socket"), std::string::npos) << session;
    EXPECT_NE(system.find("/system_bus_socket"), std::string::npos) << system;
    EXPECT_NE(directoryOf(session), directoryOf(system));
    for (const std::string &address : {session, system}) {
        ASSERT_FALSE(directoryOf(address).empty()) << address;
        EXPECT_FALSE(std::filesystem::exists(directoryOf(address))) << "left behind: " << address;
    }
}

TEST(SessionExec, WithoutACommandItIsAUsageError)
{
    zutest::ChildProgram simulator(simulatorPath, {"--private", "--session"});
    ASSERT_TRUE(simulator.start());
    // With no command to run, the simulator has to end by itself; no signal is sent to it here.
    const zutest::ProgramResult result = simulator.wait(15000);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_NE(result.err.find("--session"), std::string::npos) << result.err;
}

} // namespace
