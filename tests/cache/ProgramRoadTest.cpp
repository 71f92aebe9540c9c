// The whole road: a position that zu-position got from the service is there
// for the next run, with no service at all, and comes first when following.
#include <tools/ProgramFixture.h>

#include <cstdlib>
#include <fstream>

TEST_F(ProgramTest, PositionOutlivesTheServiceAndComesFirstWhenFollowing)
{
    // One fix only: a second one could reach the source before its Stop does on a
    // slow machine (valgrind), and the file would then keep a newer position.
    startSimulator({"--position", "48.8566,2.3522,35,8", "--period", "3600000"});
    const zutest::ProgramResult once = run({"--once", "--json"});
    ASSERT_EQ(once.exitStatus, 0) << once.err;
    const nlohmann::json fresh = parseLine(once.out);
    simulator.reset(); // no service from here on

    const zutest::ProgramResult last = run({"--last", "--json"});
    ASSERT_EQ(last.exitStatus, 0) << last.err;
    const nlohmann::json kept = parseLine(last.out);
    EXPECT_EQ(kept["latitude"], fresh["latitude"]);
    EXPECT_EQ(kept["longitude"], fresh["longitude"]);
    EXPECT_EQ(kept["altitude"], fresh["altitude"]);
    EXPECT_EQ(kept["timestamp"], fresh["timestamp"]);
    EXPECT_FALSE(kept.contains("horizontal_accuracy"));

    startSimulator({"--position", "40.4168,-3.7038,650,8", "--period", "200"});
    const zutest::ProgramResult follow = run({"--follow", "--count", "1", "--json"});
    ASSERT_EQ(follow.exitStatus, 0) << follow.err;
    const std::vector<nlohmann::json> lines = parseLines(follow);
    ASSERT_EQ(lines.size(), 2U) << follow.out;
    nlohmann::json cached = kept;
    cached["cached"] = true;
    EXPECT_EQ(lines[0], cached) << "the stored position first, marked as such";
    EXPECT_FALSE(lines[1].contains("cached"));
    EXPECT_DOUBLE_EQ(lines[1]["latitude"].get<double>(), 40.4168);

    // That run kept the newer position.
    const zutest::ProgramResult newer = run({"--last", "--json"});
    ASSERT_EQ(newer.exitStatus, 0) << newer.err;
    EXPECT_DOUBLE_EQ(parseLine(newer.out)["latitude"].get<double>(), 40.4168);
}

// A position that cannot be kept for the next run is said once, also without
// --verbose (where the plug-in's other warnings are held back), and the run
// keeps its result and status.
TEST_F(ProgramTest, ALastPositionThatCannotBeKeptIsSaidOnce)
{
    startSimulator({"--position", "48.8566,2.3522", "--period", "3600000"});
    // A plain file where the data directory should be: refused whoever runs the test.
    const std::string blocker = std::string(std::getenv("XDG_DATA_HOME")) + "/blocker";
    std::ofstream(blocker) << "x";
    std::map<std::string, std::string> env = environment();
    env["XDG_DATA_HOME"] = blocker + "/data";
    const zutest::ProgramResult result =
        zutest::runProgram(ZU_POSITION_PROGRAM, {"--once"}, env, 30000);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.outLines().size(), 1U) << result.out;
    ASSERT_TRUE(isOneReasonLine(result.err)) << result.err;
    EXPECT_NE(result.err.find("Unable to write the last position file: \"" + blocker +
                              "/data/zuposition-geoclue2\""),
              std::string::npos)
        << result.err;
}
