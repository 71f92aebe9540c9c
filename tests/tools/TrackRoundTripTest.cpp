// A walk recorded with zu-position --gpx, replayed by the simulator, recorded
// again: the replay serves the recorded positions, extension values included.
#include "RecordingFixture.h"

#include <cmath>

namespace {

const std::string demoTrack = ZU_SOURCE_DIR "/data/demo-track.gpx";
const std::string demoTrackEnd = "2024-05-18T09:42:05.000Z"; // the time of its last point

bool samePoint(const zutest::GpxPoint &a, const zutest::GpxPoint &b)
{
    return a.latitude == b.latitude && a.longitude == b.longitude && a.elevation == b.elevation &&
           a.timeMs == b.timeMs;
}

bool sameLine(const std::string &a, const std::string &b)
{
    return a == b;
}

} // namespace

TEST_F(RecordingTest, ARecordedTrackReplaysAsRecorded)
{
    startSimulator({"--track", demoTrack, "--speed", "500"});
    const Recording first = recordUntil(demoTrackEnd, "first.gpx");
    ASSERT_EQ(first.result.exitStatus, 0) << first.result.err;

    // The recording holds the track's positions, as gpsbabel reads both files.
    const zutest::GpxReading original = zutest::readWithGpsbabel(demoTrack);
    const zutest::GpxReading recorded = zutest::readWithGpsbabel(first.fileName);
    ASSERT_TRUE(original.ok && recorded.ok) << original.error << recorded.error;
    EXPECT_TRUE(endsWithTrack<zutest::GpxPoint>(recorded.points, original.points, samePoint))
        << first.document;

    // Its replay gives the same points again, to the last digit.
    simulator.reset();
    startSimulator({"--track", first.fileName, "--speed", "500"});
    const Recording second = recordUntil(demoTrackEnd, "second.gpx");
    ASSERT_EQ(second.result.exitStatus, 0) << second.result.err;
    EXPECT_TRUE(endsWithTrack<std::string>(pointLines(second.document), pointLines(first.document),
                                           sameLine))
        << "first:\n"
        << first.document << "second:\n"
        << second.document;
}
