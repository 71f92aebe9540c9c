#pragma once

#include "FixSource.h"
#include "SdBusHandles.h"
#include "TrackPoint.h"

namespace geosim {

// Replays a track at its own pace divided by `speed`, once or in a loop. Each
// fix carries the point's time (shifted by whole replays when looping), or the
// current time for points without one.
class TrackSource final : public FixSource
{
public:
    TrackSource(sd_event *event, Track track, double speed, bool loop, FixSink sink);
    int start() override;

private:
    static int onTimer(sd_event_source *source, uint64_t usec, void *userdata);
    std::shared_ptr<const Fix> fixAt(std::size_t index) const;
    // The wait before the point after `index`, in microseconds of replay.
    uint64_t gapAfter(std::size_t index) const;

    sd_event *m_event;
    Track m_track;
    double m_speed;
    bool m_loop;
    FixSink m_sink;
    std::size_t m_next = 0;
    uint64_t m_round = 0;
    double m_roundSeconds = 0; // a replay's length plus one gap, for looped times
    EventSourcePtr m_timer;
};

} // namespace geosim
