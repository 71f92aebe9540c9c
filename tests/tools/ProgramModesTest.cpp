// zu-position's modes against the simulator, as scripts read them.
#include "ProgramFixture.h"

#include <support/ForeignMachine.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <regex>

namespace {

// The simulator reads these as latitude, longitude, altitude and accuracy. expectFixedPosition and
// the text pattern in the first test repeat the numbers, so a change here has to be made there
// too.
const std::vector<std::string> fixedPosition = {"--position", "52.52,13.405,34,5"};
// A pattern fragment, to be joined with more text or matched alone. It wants exactly three digits
// of milliseconds and then Z or an offset such as +01:00, so a time without a zone does not match.
const std::string isoTimestamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d))";

void expectFixedPosition(const nlohmann::json &line)
{
    // A failed ASSERT leaves only this helper, not the test that called it. It keeps the key
    // lookups below from running on something that is not an object.
    ASSERT_TRUE(line.is_object()) << line;
    EXPECT_EQ(line["type"], "position");
    EXPECT_TRUE(std::regex_match(line["timestamp"].get<std::string>(), std::regex(isoTimestamp)))
        << line["timestamp"];
    EXPECT_DOUBLE_EQ(line["latitude"].get<double>(), 52.52);
    EXPECT_DOUBLE_EQ(line["longitude"].get<double>(), 13.405);
    EXPECT_DOUBLE_EQ(line["altitude"].get<double>(), 34.0);
    EXPECT_DOUBLE_EQ(line["horizontal_accuracy"].get<double>(), 5.0);
}

bool contains(const std::vector<std::string> &members, const std::string &member)
{
    return std::find(members.begin(), members.end(), member) != members.end();
}

// Only the accuracy varies between tests. The keys are the service's own names; in the program's
// JSON the speed comes out as ground_speed and the heading as direction.
std::map<std::string, zutest::SimValue> locationWithAccuracy(double accuracy)
{
    return {{"Latitude", 52.52},
            {"Longitude", 13.405},
            {"Altitude", 34.0},
            {"Accuracy", accuracy},
            {"Speed", 1.4},
            {"Heading", 90.0},
            {"Timestamp", std::pair<uint64_t, uint64_t>(1797799278, 0)}};
}

} // namespace

TEST_F(ProgramTest, OnceTextLineAndTheServiceIsStopped)
{
    startSimulator(fixedPosition);
    const zutest::ProgramResult result = run({"--once"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::vector<std::string> lines = result.outLines();
    ASSERT_EQ(lines.size(), 1U) << result.out;
    // The whole line has to match: coordinates with six decimals, altitude and accuracy with one.
    // The trailing .* leaves room for further attributes.
    EXPECT_TRUE(std::regex_match(
        lines[0], std::regex(isoTimestamp + R"( 52\.520000 13\.405000 alt 34\.0 m acc 5\.0 m.*)")))
        << lines[0];
    // The Stop sent after the position went out before the program ended.
    EXPECT_TRUE(clientGivenBack());
    EXPECT_TRUE(contains(programCalls(), "Start"));
}

TEST_F(ProgramTest, OnceJsonLine)
{
    startSimulator(fixedPosition);
    // No mode is given here, and the program still ends by itself after one position, just as with
    // --once.
    const zutest::ProgramResult result = run({"--json"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::vector<nlohmann::json> lines = parseLines(result);
    ASSERT_EQ(lines.size(), 1U) << result.out;
    expectFixedPosition(lines[0]);
}

// GeoClue2's -1 for an accuracy it does not know, like any value that cannot
// be true, is no value on any line.
TEST_F(ProgramTest, AttributesWithUnitsAndImpossibleValuesLeftOut)
{
    startSimulator({}); // positions only as the test publishes them
    struct Case
    {
        std::vector<std::string> args;
        double accuracy;
    };
    // The last argument of a case picks the check in the loop body. Only the text case has an
    // accuracy that can be true; NAN and -1.0 stand for the impossible ones and must leave no
    // trace in JSON or GPX.
    for (const Case &c : {Case{{"--once"}, 5.0}, Case{{"--once", "--json"}, NAN},
                          Case{{"--once", "--json"}, -1.0}, Case{{"--once", "--gpx"}, -1.0}}) {
        // The service's current location, handed to the client on Start.
        ASSERT_TRUE(control().publishLocation(locationWithAccuracy(c.accuracy)));
        const zutest::ProgramResult result = run(c.args);
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        // An empty output becomes nullopt, so the assertion below fails the test instead of the
        // index reading past an empty list.
        const std::optional<std::string> line =
            result.outLines().empty() ? std::nullopt : std::optional(result.outLines()[0]);
        ASSERT_TRUE(line);
        // GPX is a document of several lines, so the whole output is searched, not the first line.
        // Finding the speed shows that the point was written, and that the missing accuracy is not
        // just the result of an empty document.
        if (c.args.back() == "--gpx") {
            EXPECT_EQ(result.out.find("accuracy"), std::string::npos) << result.out;
            EXPECT_NE(result.out.find("<zupos:speed>1.4</zupos:speed>"), std::string::npos)
                << result.out;
            continue;
        }
        if (c.args.size() == 1) {
            // Nothing may follow the direction, since regex_match covers the whole line. The
            // degree sign is more than one byte in UTF-8, but here it is matched as plain bytes,
            // one after the other.
            EXPECT_TRUE(std::regex_match(
                *line,
                std::regex(isoTimestamp + " 52\\.520000 13\\.405000 alt 34\\.0 m acc 5\\.0 m "
                                          "speed 1\\.4 m/s dir 90\\.0\u00b0")))
                << *line;
            continue;
        }
        const nlohmann::json json = parseLine(*line);
        EXPECT_FALSE(json.contains("horizontal_accuracy")) << json;
        EXPECT_DOUBLE_EQ(json["ground_speed"].get<double>(), 1.4);
        EXPECT_DOUBLE_EQ(json["direction"].get<double>(), 90.0);
        // Only the first two digits of the year are compared, which holds whatever zone the
        // timestamp is printed in.
        EXPECT_EQ(json["timestamp"].get<std::string>().substr(0, 2), "20");
    }
}

TEST_F(ProgramTest, NumbersBeyondEverydayMagnitudesPrintInExponentForm)
{
    startSimulator({});
    ASSERT_TRUE(control().publishLocation(locationWithAccuracy(1e300)));
    const zutest::ProgramResult result = run({"--once"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_NE(result.out.find(" acc 1.0e+300 m "), std::string::npos) << result.out;
    // In fixed notation 1e300 alone would take 301 digits, so this bound fails if the exponent
    // form is lost anywhere on the line.
    EXPECT_LT(result.out.size(), 200U) << result.out;
}

TEST_F(ProgramTest, FollowCountsPositions)
{
    startSimulator({"--position", "52.52,13.405,34,5", "--period", "200"});
    // Positions with equal coordinates count one by one: three repeats of the same fix give three
    // lines, and the third ends the program without a signal.
    const zutest::ProgramResult result = run({"--follow", "--count", "3", "--json"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::vector<nlohmann::json> lines = parseLines(result);
    ASSERT_EQ(lines.size(), 3U) << result.out;
    for (const nlohmann::json &line : lines)
        expectFixedPosition(line);
    EXPECT_TRUE(clientGivenBack());
}

TEST_F(ProgramTest, SupportedFollowsTheAvailableAccuracyLevel)
{
    startSimulator({});
    struct Case
    {
        uint32_t level;
        // Braced strings become a JSON array. The empty list is written as json::array() because
        // empty braces would make null, which is not equal to [].
        nlohmann::json methods;
        std::string text;
    };
    // Level 7 lies between two levels that give methods and still gives none, so a threshold such
    // as "level >= 1" in the program would fail this table.
    const Case cases[] = {
        {8, {"satellite", "non-satellite"}, "satellite non-satellite"},
        {6, {"non-satellite"}, "non-satellite"},
        {1, {"non-satellite"}, "non-satellite"},
        {0, nlohmann::json::array(), "none"},
        {7, nlohmann::json::array(), "none"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        ASSERT_TRUE(control().setAvailableAccuracyLevel(c.level));
        const zutest::ProgramResult json = run({"--supported", "--json"});
        ASSERT_EQ(json.exitStatus, 0) << json.err;
        // Whole objects are compared: an extra key fails the test, while the order of the keys
        // does not matter.
        EXPECT_EQ(parseLine(json.out),
                  (nlohmann::json{{"type", "supported"}, {"methods", c.methods}}));
        const zutest::ProgramResult text = run({"--supported"});
        ASSERT_EQ(text.exitStatus, 0) << text.err;
        EXPECT_EQ(text.out, c.text + "\n");
    }
}

TEST_F(ProgramTest, LastWithoutAFileHasNoPosition)
{
    startSimulator(fixedPosition);
    // The simulator has a position to give, so status 3 with empty output shows that --last
    // answers from the stored position and does not ask the service for a new one.
    const zutest::ProgramResult result = run({"--last"});
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_TRUE(result.out.empty()) << result.out;
    EXPECT_TRUE(isOneReasonLine(result.err));
}

TEST_F(ProgramTest, LastAfterOnceAndNeverSatelliteGrade)
{
    startSimulator(fixedPosition);
    // This run stores the position that --last reads below. It was received with an accuracy of 5
    // m, which the stored one no longer has.
    ASSERT_EQ(run({"--once"}).exitStatus, 0);
    const zutest::ProgramResult last = run({"--last", "--json"});
    ASSERT_EQ(last.exitStatus, 0) << last.err;
    const nlohmann::json line = parseLine(last.out);
    EXPECT_DOUBLE_EQ(line["latitude"].get<double>(), 52.52);
    EXPECT_FALSE(line.contains("horizontal_accuracy")) << "the file keeps no attributes";
    // A new source never counts its stored position as satellite-grade.
    EXPECT_EQ(run({"--last", "--satellite-only"}).exitStatus, 3);
}

TEST_F(ProgramTest, ABrokenPluginCopyAheadOfTheBuiltOneIsPassedOver)
{
    // A copy built, as its header says, for another machine: listed, not loadable.
    char pattern[] = "/tmp/zu-plugins-XXXXXX";
    // mkdtemp writes the name it chose over the X's, so the pattern has to be a writable array and
    // is copied only after the call.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string directory = pattern;
    std::filesystem::create_directories(directory + "/position");
    const std::string copy = directory + "/position/libzuposition_geoclue2.so";
    std::filesystem::copy_file(ZU_PLUGIN_FILE, copy);
    ASSERT_TRUE(zutest::markForAnotherMachine(copy));
    startSimulator(fixedPosition);
    std::map<std::string, std::string> env = environment();
    env["ZU_PLUGIN_PATH"] = directory;
    const zutest::ProgramResult result =
        zutest::runProgram(ZU_POSITION_PROGRAM, {"--once", "--json"}, env);
    // --list shows the copy, marked: it cannot be loaded, and says why.
    const zutest::ProgramResult list = zutest::runProgram(ZU_POSITION_PROGRAM, {"--list"}, env);
    const zutest::ProgramResult json =
        zutest::runProgram(ZU_POSITION_PROGRAM, {"--list", "--json"}, env);
    // All three runs are over by now, and their results are checked only after the removal, so a
    // failing check on them leaves no directory behind.
    std::filesystem::remove_all(directory);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    expectFixedPosition(parseLine(result.out));

    ASSERT_EQ(list.exitStatus, 0) << list.err;
    const std::vector<std::string> lines = list.outLines();
    // One line for the copy and one for the built plugin: a plugin that cannot be loaded is
    // listed, not dropped.
    ASSERT_EQ(lines.size(), 2U) << list.out;
    const auto copyLine = std::find_if(lines.begin(), lines.end(), [&](const std::string &line) {
        return line.find(copy) != std::string::npos;
    });
    ASSERT_NE(copyLine, lines.end()) << list.out;
    EXPECT_NE(copyLine->find(" (cannot be loaded: "), std::string::npos) << *copyLine;
    for (const std::string &line : lines) {
        if (line != *copyLine) {
            EXPECT_EQ(line.find("cannot be loaded"), std::string::npos) << line;
        }
    }
    // The loop alone would also pass if the copy were missing from the output or if there were no
    // output; the count makes sure that it appeared exactly once.
    std::size_t unloadable = 0;
    for (const nlohmann::json &plugin : parseLines(json)) {
        const bool isCopy = plugin["path"] == copy;
        EXPECT_EQ(plugin["loadable"], !isCopy) << plugin;
        EXPECT_EQ(plugin.contains("load_error"), isCopy) << plugin;
        unloadable += isCopy ? 1 : 0;
    }
    EXPECT_EQ(unloadable, 1U) << json.out;
}

TEST_F(ProgramTest, ListNamesTheBuiltPlugin)
{
    // Both sides are made canonical before they are compared, so symbolic links or ".." in the
    // listed path make no difference.
    const std::string path = std::filesystem::canonical(ZU_PLUGIN_FILE).string();
    const zutest::ProgramResult text = run({"--list"});
    ASSERT_EQ(text.exitStatus, 0) << text.err;
    const std::vector<std::string> lines = text.outLines();
    ASSERT_EQ(lines.size(), 1U) << text.out;
    const std::string prefix = "geoclue2 priority 1000 ";
    // rfind with position 0 looks only at the start of the line, so 0 means that the line begins
    // with the prefix. What follows the prefix is taken as the path.
    ASSERT_EQ(lines[0].rfind(prefix, 0), 0U) << lines[0];
    EXPECT_EQ(std::filesystem::canonical(lines[0].substr(prefix.size())).string(), path);

    const zutest::ProgramResult json = run({"--list", "--json"});
    ASSERT_EQ(json.exitStatus, 0) << json.err;
    const nlohmann::json line = parseLine(json.out);
    EXPECT_EQ(line["type"], "plugin");
    EXPECT_EQ(line["provider"], "geoclue2");
    EXPECT_EQ(line["priority"], 1000);
    EXPECT_EQ(line["keys"], nlohmann::json::array({"geoclue2"}));
    EXPECT_EQ(line["loadable"], true);
    EXPECT_EQ(std::filesystem::canonical(line["path"].get<std::string>()).string(), path);
}

TEST_F(ProgramTest, SignalsEndFollowCleanlyAndKeepThePosition)
{
    startSimulator({"--position", "52.52,13.405,34,5", "--period", "200"});
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        // Without this the second round would find the first round's file: the check for its
        // existence would prove nothing, and --follow could begin with the old position.
        std::filesystem::remove(lastPositionFile());
        ASSERT_TRUE(control().reset());
        std::unique_ptr<zutest::ChildProgram> program = start({"--follow", "--json"});
        // The signal may go out only after a position has arrived, or there would be none to keep.
        const std::optional<std::string> first = program->readLine(10000);
        ASSERT_TRUE(first);
        expectFixedPosition(parseLine(*first));
        program->sendSignal(signal);
        const zutest::ProgramResult result = program->wait(10000);
        // Status 0 means that the program caught the signal and ended by itself; the default
        // action would have killed it.
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        // These are the lines that readLine had not taken yet, perhaps none, depending on how many
        // positions came before the signal.
        for (const nlohmann::json &line : parseLines(result))
            EXPECT_EQ(line["type"], "position") << "standard output holds only result lines";
        EXPECT_TRUE(std::filesystem::exists(lastPositionFile()));
        EXPECT_TRUE(clientGivenBack());

        // A new process reads the file back, which shows that it was written whole and not merely
        // created.
        const zutest::ProgramResult last = run({"--last", "--json"});
        ASSERT_EQ(last.exitStatus, 0) << last.err;
        EXPECT_DOUBLE_EQ(parseLine(last.out)["longitude"].get<double>(), 13.405);
    }
}

TEST_F(ProgramTest, VerboseLogsThePluginOnStandardErrorOnly)
{
    startSimulator(fixedPosition);
    const zutest::ProgramResult result = run({"--once", "--verbose", "--json"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_NE(result.err.find("[debug] zu.positioning.geoclue2: "), std::string::npos)
        << result.err;
    // Standard output is parsed as JSON lines, so a debug record that strayed into it would fail
    // here.
    ASSERT_EQ(parseLines(result).size(), 1U) << result.out;

    const zutest::ProgramResult quiet = run({"--once"});
    ASSERT_EQ(quiet.exitStatus, 0);
    EXPECT_EQ(quiet.err.find("[debug]"), std::string::npos) << quiet.err;
}
