// The start of the simulator: bounded and ended by a signal even on a bus
// that never answers, and what the installed simulator brings along.
#include <support/ChildProgram.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The build directory is a compile-time string, so the test runs the simulator of its own build
// and not one installed on the machine.
constexpr const char *simulatorPath = ZU_BUILD_DIR "/bin/zu-geoclue-sim";

// A socket that takes connections and never answers: a wedged bus.
class SilentBus
{
public:
    SilentBus()
    {
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/zu-sim-silent-XXXXXX";
        m_directory = mkdtemp(pattern) ? pattern : "";
        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const std::string path = m_directory + "/socket";
        // The copy stops one byte short of the array, and the zeroed struct supplies the
        // terminator.
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        // The address is set only once both bind and listen have succeeded, so an empty address
        // tells the tests that the setup failed. After listen the kernel completes connections by
        // itself, so a peer can connect even when nobody accepts.
        if (m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
            listen(m_fd, 8) == 0)
            m_address = "unix:path=" + path;
    }
    ~SilentBus()
    {
        for (const int fd : {m_fd, m_peer}) {
            if (fd >= 0)
                close(fd);
        }
        std::filesystem::remove_all(m_directory);
    }
    const std::string &address() const { return m_address; }

    // Whether a peer connected within `timeoutMs`; its connection is kept
    // open and never answered.
    bool waitForPeer(int timeoutMs)
    {
        pollfd listening = {m_fd, POLLIN, 0};
        if (poll(&listening, 1, timeoutMs) != 1)
            return false;
        // m_peer holds a single descriptor for the destructor to close, so call this once per
        // object.
        m_peer = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        return m_peer >= 0;
    }

private:
    std::string m_directory;
    std::string m_address;
    int m_fd = -1;
    int m_peer = -1;
};

TEST(BusStart, OnABusThatNeverAnswersItGivesUpAndNamesTheAddress)
{
    SilentBus bus;
    ASSERT_FALSE(bus.address().empty());
    zutest::ChildProgram simulator(simulatorPath, {"--bus", bus.address()});
    ASSERT_TRUE(simulator.start());
    // The 15 s bound leaves ample room for the simulator's own limit of 5 s to end the run first.
    const zutest::ProgramResult result = simulator.wait(15000);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("the bus at " + bus.address() + " did not answer within 5 s"),
              std::string::npos)
        << result.err;
}

TEST(BusStart, ASignalEndsTheWaitForABusThatNeverAnswers)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        SilentBus bus;
        ASSERT_FALSE(bus.address().empty());
        SCOPED_TRACE(sigabbrev_np(signal));
        zutest::ChildProgram simulator(simulatorPath, {"--bus", bus.address()});
        ASSERT_TRUE(simulator.start());
        // It connects once it handles signals itself.
        ASSERT_TRUE(bus.waitForPeer(10000)) << simulator.errors();
        // Sent before the connection was seen, the signal could meet its default action and kill
        // the process, which would not be an exit with status 0.
        simulator.sendSignal(signal);
        // 4 s is less than the 5 s after which the simulator gives up by itself, so an exit in
        // this time is due to the signal.
        const zutest::ProgramResult result = simulator.wait(4000);
        EXPECT_EQ(result.exitStatus, 0) << "still waiting for the bus: " << result.err;
        EXPECT_EQ(result.err, "");
    }
}

std::string contentOf(const std::string &path)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The packaged simulator has a track to replay, and --help says where.
TEST(BusStart, TheDemoTrackIsInstalledWhereHelpSaysItIs)
{
    char pattern[] = "/tmp/zu-sim-install-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    const zutest::ProgramResult install = zutest::runProgram(
        ZU_CMAKE_COMMAND, {"--install", ZU_BUILD_DIR, "--component", "simulator", "--prefix", root},
        {}, 30000);
    ASSERT_EQ(install.exitStatus, 0) << install.err;
    const std::string examples = "/share/doc/zu-geoclue-sim/examples/demo-track.gpx";
    EXPECT_EQ(contentOf(root + examples), contentOf(ZU_SOURCE_DIR "/data/demo-track.gpx"));
    const zutest::ProgramResult help = zutest::runProgram(simulatorPath, {"--help"}, {}, 10000);
    EXPECT_EQ(help.exitStatus, 0);
    // The match starts at /share, so the help text may put any prefix before it.
    EXPECT_NE(help.out.find(examples + " --speed 20 --exec"), std::string::npos) << help.out;
    std::filesystem::remove_all(root);
}

} // namespace
