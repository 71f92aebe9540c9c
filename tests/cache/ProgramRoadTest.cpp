// The whole road: a position that zu-position got from the service is there
// for the next run, with no service at all, and comes first when following.
#include <tools/ProgramFixture.h>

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
