#pragma once

#include <tools/GpxReading.h>
#include <tools/ProgramFixture.h>

#include <functional>
#include <string>
#include <vector>

// zu-position recording GPX from the simulator, and the checks on what it wrote.
class RecordingTest : public ProgramTest
{
protected:
    void SetUp() override;

    struct Recording
    {
        zutest::ProgramResult result;
        std::string document; // all that zu-position wrote to standard output
        std::string fileName; // where the document was saved for the readers
    };

    // Runs `zu-position --follow --gpx` until it has written a point with the
    // time `lastTime` ("...T09:30:03.000Z"), then ends it with `signal`.
    Recording recordUntil(const std::string &lastTime, const std::string &fileName,
                          int signal = SIGTERM);

    // Continuous updates begin with the last position that a source kept from
    // an earlier run; a test that compares whole tracks starts without one.
    static void forgetLastPosition();

    // The track points of a document written by zu-position, one line each.
    static std::vector<std::string> pointLines(const std::string &document);
};

// A recording holds the whole `track`, in order, at its end; before it, at
// most points of the track again (a source may hand on the service's current
// location once more when it starts).
template <class Point>
::testing::AssertionResult
endsWithTrack(const std::vector<Point> &recorded, const std::vector<Point> &track,
              const std::function<bool(const Point &, const Point &)> &same)
{
    if (track.empty() || recorded.size() < track.size())
        return ::testing::AssertionFailure()
               << recorded.size() << " points recorded, " << track.size() << " in the track";
    const std::size_t extra = recorded.size() - track.size();
    for (std::size_t i = 0; i < track.size(); ++i) {
        if (!same(recorded[extra + i], track[i]))
            return ::testing::AssertionFailure()
                   << "point " << i << " of the track differs (recorded as " << extra + i << ")";
    }
    for (std::size_t i = 0; i < extra; ++i) {
        bool known = false;
        for (const Point &point : track)
            known = known || same(recorded[i], point);
        if (!known)
            return ::testing::AssertionFailure()
                   << "recorded point " << i << " is not on the track";
    }
    return ::testing::AssertionSuccess();
}
