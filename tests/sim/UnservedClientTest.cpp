// A client that the simulator serves nothing, faithfully to the real service,
// is told why once on the simulator's standard error: its level is above the
// source's, its desktop id is denied, or it waits for an agent.
#include "SimFixture.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <unistd.h>

namespace simtest {
namespace {

struct UnservedCase
{
    const char *name;
    std::vector<std::string> args;
    // Makes its calls twice over, so that the message shows it comes once.
    std::function<void(TestClient &client, zutest::SimulatorControl &control)> calls;
    std::string message;
};

std::size_t occurrences(const std::string &text, const std::string &part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class Unserved : public SimFixture, public testing::WithParamInterface<UnservedCase>
{
protected:
    void TearDown() override { std::filesystem::remove(m_errors); }
    std::string m_errors = "/tmp/zu-sim-unserved-" + std::to_string(getpid()) + ".err";
};

TEST_P(Unserved, SaysWhyOnceOnStandardError)
{
    ASSERT_TRUE(bus.isRunning());
    simulator = std::make_unique<zutest::SimulatorProcess>(bus.address(), GetParam().args);
    simulator->redirectStderr(m_errors);
    ASSERT_TRUE(simulator->start());
    control = std::make_unique<zutest::SimulatorControl>(bus.address());
    client = std::make_unique<TestClient>(bus.address());
    ASSERT_TRUE(client->isConnected());
    GetParam().calls(*client, *control);
    GetParam().calls(*client, *control);
    // Calls are served in order: once this one is answered, what the calls
    // before it made the simulator say is on its stderr.
    EXPECT_TRUE(client->getBool(managerPath, managerInterface, "InUse"));

    std::ifstream file(m_errors);
    std::string errors((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::string expected = GetParam().message;
    const std::string uid = std::to_string(geteuid());
    for (std::size_t at = expected.find("UID"); at != std::string::npos; at = expected.find("UID"))
        expected.replace(at, 3, uid);
    EXPECT_EQ(occurrences(errors, expected), 1u) << errors;
}

// GetClient gives the peer the same client again; a fix published while it
// is started is withheld too.
void cityLevelClient(TestClient &client, zutest::SimulatorControl &control)
{
    const std::string path = client.getClient();
    EXPECT_EQ(client.setString(path, "DesktopId", "gammastep"), "");
    EXPECT_EQ(client.setUint(path, "RequestedAccuracyLevel", 4), "");
    std::string error;
    client.call(path, clientInterface, "Start", &error);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(control.publish(47.0, 8.0));
    client.call(path, clientInterface, "Stop", &error);
}

void deniedClient(TestClient &client, zutest::SimulatorControl &)
{
    const std::string path = client.getClient();
    EXPECT_EQ(client.setString(path, "DesktopId", "blocked"), "");
    std::string error;
    client.call(path, clientInterface, "Start", &error);
    EXPECT_EQ(error, accessDenied);
}

void clientWithoutAgent(TestClient &client, zutest::SimulatorControl &)
{
    std::string error;
    client.call(managerPath, managerInterface, "GetClient", &error, 300'000);
    EXPECT_EQ(error, "org.freedesktop.DBus.Error.Timeout");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Unserved,
    testing::Values(
        UnservedCase{"level_above_the_source",
                     {},
                     cityLevelClient,
                     "desktop id 'gammastep' asked for accuracy level 4 (city), but the simulated "
                     "source is level 8 (exact): it gets no position; --source-level 4 serves it"},
        // --deny takes several ids.
        UnservedCase{"denied_desktop_id",
                     {"--deny", "other", "blocked"},
                     deniedClient,
                     "Start of desktop id 'blocked' refused: --deny lists it"},
        UnservedCase{"held_for_an_agent",
                     {"--require-agent"},
                     clientWithoutAgent,
                     "(uid UID) waits for an agent of uid UID (--require-agent)"}),
    [](const auto &param) { return std::string(param.param.name); });

} // namespace
} // namespace simtest
