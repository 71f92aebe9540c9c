// zu-position --gpx: what it records, read back by gpsbabel, and that the
// document is complete however the run ends.
#include "RecordingFixture.h"

#include <cmath>
#include <csignal>

namespace {

// A track whose every point carries the extension, so that the replay serves
// exactly these values: both hemispheres, zero speed and course, milliseconds,
// and another extension with elements of the same names that must not count.
const char *const recordedTrack = R"(<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="test" xmlns="http://www.topografix.com/GPX/1/1"
     xmlns:p="https://zuframework.io/xmlns/gpx/position/1">
 <trk><trkseg>
  <trkpt lat="47.37784" lon="8.5403"><ele>408.5</ele><time>2024-05-18T09:30:00.125Z</time>
   <extensions><p:fix><p:speed>1.5</p:speed><p:course>170.25</p:course><p:accuracy>3.5</p:accuracy></p:fix></extensions></trkpt>
  <trkpt lat="-33.456789" lon="-70.654321"><time>2024-05-18T09:30:01Z</time>
   <extensions><o:fix xmlns:o="urn:example:other"><o:speed>9</o:speed><o:course>9</o:course></o:fix>
    <p:fix><p:speed>0</p:speed><p:course>0</p:course><p:accuracy>12</p:accuracy></p:fix></extensions></trkpt>
  <trkpt lat="0.000001" lon="179.999999"><ele>1.25</ele><time>2024-05-18T09:30:02.5Z</time>
   <extensions><p:fix><p:speed>33.3</p:speed><p:course>359.9</p:course><p:accuracy>0.5</p:accuracy></p:fix></extensions></trkpt>
  <trkpt lat="89.5" lon="-179.5"><ele>2962</ele><time>2024-05-18T09:30:03Z</time>
   <extensions><p:fix><p:speed>2</p:speed><p:course>90</p:course><p:accuracy>7</p:accuracy></p:fix></extensions></trkpt>
 </trkseg></trk>
</gpx>
)";

// The recorded track's four points as values. The second has no elevation, and its speed and
// course are 0 and not the 9 that the foreign extension gives under the same element names.
std::vector<zutest::GpxPoint> expectedPoints()
{
    // Takes the time as the track writes it and converts it to milliseconds, so that both readers'
    // results compare as integers.
    auto point = [](double lat, double lon, std::optional<double> ele, const char *time,
                    double speed, double course, double accuracy) {
        zutest::GpxPoint p;
        p.latitude = lat;
        p.longitude = lon;
        p.elevation = ele;
        p.timeMs = zutest::utcMs(time);
        p.speed = speed;
        p.course = course;
        p.accuracy = accuracy;
        return p;
    };
    return {point(47.37784, 8.5403, 408.5, "2024-05-18T09:30:00.125Z", 1.5, 170.25, 3.5),
            point(-33.456789, -70.654321, std::nullopt, "2024-05-18T09:30:01Z", 0, 0, 12),
            point(0.000001, 179.999999, 1.25, "2024-05-18T09:30:02.5Z", 33.3, 359.9, 0.5),
            point(89.5, -179.5, 2962, "2024-05-18T09:30:03Z", 2, 90, 7)};
}

// As gpsbabel prints them: six decimals of a degree, one of a metre.
bool sameAsGpsbabelReadsIt(const zutest::GpxPoint &read, const zutest::GpxPoint &expected)
{
    // Both must have an elevation or both lack it; only then are the values compared. Rounding to
    // one decimal moves a value by at most 0.05, as when 1.25 is read as 1.2 or 1.3, and the 1e-9
    // takes up floating-point error.
    const bool sameElevation =
        read.elevation.has_value() == expected.elevation.has_value() &&
        (!read.elevation || std::fabs(*read.elevation - *expected.elevation) <= 0.05 + 1e-9);
    // Half of the sixth decimal is 5e-7, the most that rounding can move a coordinate. The time is
    // compared exactly, as nothing in it is rounded away.
    return std::fabs(read.latitude - expected.latitude) <= 5e-7 + 1e-12 &&
           std::fabs(read.longitude - expected.longitude) <= 5e-7 + 1e-12 && sameElevation &&
           read.timeMs == expected.timeMs;
}

// Exact comparison of optionals: an absent value matches only an absent one, so a missing speed
// does not pass for a speed of 0.
bool sameExtension(const zutest::GpxPoint &read, const zutest::GpxPoint &expected)
{
    return read.speed == expected.speed && read.course == expected.course &&
           read.accuracy == expected.accuracy;
}

} // namespace

TEST_F(RecordingTest, EveryPointOfAReplayedTrackAsGpsbabelReadsIt)
{
    const std::string track = zutest::writeTestFile("track.gpx", recordedTrack);
    startSimulator({"--track", track, "--speed", "20"});
    // The recording runs until the time of the track's last point, so that all four points are in
    // it.
    const Recording recording = recordUntil("2024-05-18T09:30:03.000Z", "recorded.gpx");
    ASSERT_EQ(recording.result.exitStatus, 0) << recording.result.err;

    const zutest::GpxReading read = zutest::readWithGpsbabel(recording.fileName);
    ASSERT_TRUE(read.ok) << read.error << recording.document;
    const std::vector<zutest::GpxPoint> expected = expectedPoints();
    // This comparison covers position, elevation and time within gpsbabel's rounding; that reader
    // leaves speed, course and accuracy empty, so they need the XML reader below.
    EXPECT_TRUE(endsWithTrack<zutest::GpxPoint>(read.points, expected, sameAsGpsbabelReadsIt))
        << recording.document;

    // Speed, course and accuracy come back exactly, from the extension's namespace.
    const zutest::GpxReading extensions = zutest::readWithXmlParser(recording.fileName);
    ASSERT_TRUE(extensions.ok) << extensions.error;
    EXPECT_TRUE(endsWithTrack<zutest::GpxPoint>(extensions.points, expected, sameExtension))
        << recording.document;
}

TEST_F(RecordingTest, ValuesThePositionDoesNotHaveAreLeftOut)
{
    // The simulator gets no position of its own, so the location published next is the one that
    // the run reports.
    startSimulator({});
    // Unknown altitude, speed and heading as the service marks them; an
    // accuracy that GPX cannot hold.
    ASSERT_TRUE(
        control().publishLocation({{"Latitude", 52.52},
                                   {"Longitude", 13.405},
                                   {"Altitude", -1.7976931348623157e+308},
                                   {"Accuracy", NAN},
                                   {"Speed", -1.0},
                                   {"Heading", -1.0},
                                   {"Timestamp", std::pair<uint64_t, uint64_t>(1716024600, 0)}}));
    const zutest::ProgramResult result = run({"--once", "--gpx"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // Speed, course and accuracy are all missing, so the enclosing element has to go too and not
    // stay behind empty.
    EXPECT_EQ(result.out.find("<extensions>"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("<ele>"), std::string::npos) << result.out;

    // The run wrote its document to standard output, and gpsbabel reads files, so it is saved
    // first.
    const zutest::GpxReading read =
        zutest::readWithGpsbabel(zutest::writeTestFile("once.gpx", result.out));
    ASSERT_TRUE(read.ok) << read.error << result.out;
    ASSERT_EQ(read.points.size(), 1U) << result.out;
    // Both coordinates have fewer than six decimals, so gpsbabel's rounding leaves them unchanged
    // and no tolerance is needed.
    EXPECT_DOUBLE_EQ(read.points[0].latitude, 52.52);
    EXPECT_DOUBLE_EQ(read.points[0].longitude, 13.405);
    // The published timestamp is in whole seconds and the reader gives milliseconds.
    EXPECT_EQ(read.points[0].timeMs, int64_t{1716024600} * 1000);
}

// However the run ends, standard output is one complete document.
TEST_F(RecordingTest, TheDocumentIsCompleteHoweverTheRunEnds)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> simulatorArgs;
        std::vector<std::string> args;
        int signal; // sent after the first point; 0: none
        int status;
        // The bounds are equal where the number of points is certain: 3 for `--count 3`, 0 where
        // no position comes. A signalled run goes on receiving positions until it ends, so it only
        // has to hold at least 1 and at most a generous 1000.
        std::size_t minPoints;
        std::size_t maxPoints;
    };
    const std::vector<std::string> fixed = {"--position", "52.52,13.405,34,5", "--period", "50"};
    // The two rows without points end with status 3 for the timeout and 1 for the refusal, and
    // must still give a document that gpsbabel accepts. The signalled runs all end with status 0,
    // as a normal end does.
    const Case cases[] = {
        {"--count", fixed, {"--follow", "--gpx", "--count", "3"}, 0, 0, 3, 3},
        {"SIGINT", fixed, {"--follow", "--gpx"}, SIGINT, 0, 1, 1000},
        {"SIGTERM", fixed, {"--follow", "--gpx"}, SIGTERM, 0, 1, 1000},
        // Signals that would end the program by default close the document too.
        {"SIGQUIT", fixed, {"--follow", "--gpx"}, SIGQUIT, 0, 1, 1000},
        {"SIGUSR1", fixed, {"--follow", "--gpx"}, SIGUSR1, 0, 1, 1000},
        {"SIGALRM", fixed, {"--follow", "--gpx"}, SIGALRM, 0, 1, 1000},
        {"SIGPROF", fixed, {"--follow", "--gpx"}, SIGPROF, 0, 1, 1000},
        {"no position in time", {}, {"--once", "--gpx", "--timeout", "1000"}, 0, 3, 0, 0},
        {"refused", {"--deny", "zu-position"}, {"--follow", "--gpx"}, 0, 1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's simulator is ended before the next starts, so that each run meets
        // only the service set up for it.
        simulator.reset();
        startSimulator(c.simulatorArgs);
        // The cases share one data home, so a position remembered from an earlier case must not
        // reach a run that expects none.
        forgetLastPosition();
        std::unique_ptr<zutest::ChildProgram> program = start(c.args);
        std::string document;
        // The signal has to arrive while the document is open and holds a point, so the output is
        // read up to the first track point before sending it.
        if (c.signal != 0) {
            while (std::optional<std::string> line = program->readLine(20000)) {
                // What is read here is gone from the pipe, so it is kept, with its newline put
                // back, to form the front of the document.
                document += *line + "\n";
                if (line->find("<trkpt ") != std::string::npos)
                    break;
            }
            program->sendSignal(c.signal);
        }
        const zutest::ProgramResult result = program->wait(20000);
        // The rest of the output follows the lines already read; in cases without a signal this is
        // the whole document.
        document += result.out;
        EXPECT_EQ(result.exitStatus, c.status) << result.err;
        const zutest::GpxReading read =
            zutest::readWithGpsbabel(zutest::writeTestFile("ended.gpx", document));
        // gpsbabel refuses a document that is cut short, so this is the check for completeness,
        // and the bounds below are the check for content.
        ASSERT_TRUE(read.ok) << read.error << document;
        EXPECT_GE(read.points.size(), c.minPoints) << document;
        EXPECT_LE(read.points.size(), c.maxPoints) << document;
        // "</gpx>" and its newline are 7 characters, so in a document of 500 the last closing tag
        // must start at 493: nothing is missing and nothing follows it.
        EXPECT_EQ(document.rfind("</gpx>\n"), document.size() - 7) << document;
    }
}

TEST_F(RecordingTest, GpxWithAModeThatPrintsNoPositionsIsAUsageError)
{
    // The first entry spells out its type because the list's element type is deduced from it; the
    // plain braces after it then convert to the same type.
    for (const std::vector<std::string> &args : {std::vector<std::string>{"--gpx", "--json"},
                                                 {"--gpx", "--supported"},
                                                 {"--gpx", "--list"}}) {
        // No simulator is started in this test: the clash of options has to be found from the
        // arguments alone.
        const zutest::ProgramResult result = run(args);
        EXPECT_EQ(result.exitStatus, 2) << args[1];
        // An empty output shows that the refusal comes before any part of a document is printed.
        EXPECT_TRUE(result.out.empty()) << result.out;
    }
}
