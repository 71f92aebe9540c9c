// GeoClue2 programs that are not ours against the simulator: Debian's
// where-am-i, gammastep and redshift. Each gets a position at the level that
// serves it; gammastep and redshift ask for city level, so at the default
// source level they get none and the simulator says why. A program that is
// not installed is skipped.
#include <support/ChildProgram.h>

#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

constexpr const char *simulatorPath = ZU_BUILD_DIR "/bin/zu-geoclue-sim";

struct DesktopCase
{
    const char *name;
    std::vector<std::string> command;
    const char *sourceLevel;
    // The line the program prints of the position, or else the start of the
    // simulator's line that says why it gets none.
    std::string positionLine;
    std::string unservedLine;
    bool positionOnStderr = false; // gammastep's notices go there
};

class DesktopClients : public testing::TestWithParam<DesktopCase>
{};

TEST_P(DesktopClients, GetThePositionAtTheLevelThatServesThem)
{
    const DesktopCase &c = GetParam();
    if (access(c.command[0].c_str(), X_OK) != 0)
        GTEST_SKIP() << c.command[0] << " is not installed";
    std::vector<std::string> args = {"--private",  "--source-level", c.sourceLevel,
                                     "--position", "52.52,13.405",   "--exec"};
    args.insert(args.end(), c.command.begin(), c.command.end());
    zutest::ChildProgram simulator(simulatorPath, args, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    ASSERT_TRUE(simulator.start());
    if (!c.positionLine.empty() && c.positionOnStderr) {
        EXPECT_TRUE(simulator.readErrorLine(c.positionLine, 15000)) << simulator.errors();
    } else if (!c.positionLine.empty()) {
        std::optional<std::string> line;
        while ((line = simulator.readLine(15000)) &&
               line->find(c.positionLine) == std::string::npos) {
        }
        EXPECT_TRUE(line) << "no position printed; stderr: " << simulator.errors();
    } else {
        const auto line = simulator.readErrorLine("zu-geoclue-sim: ", 15000);
        std::optional<std::string> reason = line;
        while (reason && reason->find("accuracy level") == std::string::npos)
            reason = simulator.readErrorLine("zu-geoclue-sim: ", 15000);
        ASSERT_TRUE(reason) << simulator.errors();
        EXPECT_NE(reason->find(c.unservedLine), std::string::npos) << *reason;
    }
    simulator.sendSignal(SIGTERM);
    EXPECT_NE(simulator.wait(15000).exitStatus, -1);
}

const std::vector<std::string> gammastep = {"/usr/bin/gammastep", "-l", "geoclue2", "-p"};
const std::vector<std::string> redshift = {"/usr/bin/redshift", "-l", "geoclue2", "-p"};

INSTANTIATE_TEST_SUITE_P(
    Programs, DesktopClients,
    testing::Values(
        DesktopCase{"where_am_i",
                    {"/usr/libexec/geoclue-2.0/demos/where-am-i", "-t", "30"},
                    "8",
                    "Latitude:    52.520000",
                    "",
                    false},
        DesktopCase{"gammastep_city_level", gammastep, "4", "Notice: Location: 52.52 N, 13.40 E",
                    "", true},
        DesktopCase{"redshift_city_level", redshift, "4", "Location: 52.52 N, 13.40 E", "", false},
        DesktopCase{"gammastep_default_level", gammastep, "8", "",
                    "desktop id 'gammastep' asked for accuracy level 4 (city), but the simulated "
                    "source is level 8 (exact): it gets no position; --source-level 4 serves it",
                    false},
        DesktopCase{"redshift_default_level", redshift, "8", "",
                    "desktop id 'redshift' asked for accuracy level 4 (city), but the simulated "
                    "source is level 8 (exact): it gets no position; --source-level 4 serves it",
                    false}),
    [](const auto &param) { return std::string(param.param.name); });

} // namespace
