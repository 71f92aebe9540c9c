#pragma once

#include "sdbus/SdBusHandles.h"
#include "tracks/FixSource.h"
#include "tracks/TrackPoint.h"

namespace geosim {

// Replays a track at its own pace divided by `speed`, once or in a loop, as
// the real service serves a receiver: each fix carries the point's time
// (shifted by whole replays when looping, the current time for points without
// one), an accuracy from its HDOP, and where the track has none a speed and a
// heading from the fix before; a receiver's fix (one with an HDOP) that the
// service would not take over its current one is left out.
class TrackSource final : public FixSource
{
public:
    TrackSource(sd_event *event, Track track, double speed, bool loop, FixSink sink);
    // The first start gives the first point; after a pause the replay goes
    // on with the next point one gap later, as a receiver that was switched
    // off for a while: nothing of the track is lost while the service idles.
    int start() override;
    void pause() override;

private:
    static int onTimer(sd_event_source *source, uint64_t usec, void *userdata);
    std::shared_ptr<const Fix> fixAt(std::size_t index) const;
    void addMotion(Fix &fix, const TrackPoint &point) const;
    bool supersedes(const Fix &fix) const;
    // The wait before the point after `index`, in microseconds of replay.
    uint64_t gapAfter(std::size_t index) const;

    sd_event *m_event;
    Track m_track;
    double m_speed;
    bool m_loop;
    FixSink m_sink;
    std::size_t m_next = 0;
    uint64_t m_round = 0;
    double m_roundSeconds = 0;             // a replay's length plus one gap, for looped times
    std::shared_ptr<const Fix> m_accepted; // the last fix published
    EventSourcePtr m_timer;
    bool m_paused = false;
    bool m_finished = false;
};

} // namespace geosim
