/*
 * Hands the points of a track to a sink, one per timer shot on the sd-event loop. start() arms a
 * timer that is due at once; onTimer() sends the current point, works out the wait and arms the
 * same timer again, until the last point switches it off or, when looping, starts a new round.
 * m_next and m_round keep the position between shots.
 */
#include "TrackSource.h"

#include <cmath>
#include <ctime>

#include "TrackTime.h"

namespace geosim {

namespace {
constexpr double loopGapSeconds = 1.0;

double accuracyOf(const TrackPoint &point)
{
    if (point.accuracy)
        return *point.accuracy; // as recorded
    // A receiver's horizontal error is about five metres per unit of HDOP.
    return point.hdop ? *point.hdop * 5.0 : 10.0;
}
} // namespace

TrackSource::TrackSource(sd_event *event, Track track, double speed, bool loop, FixSink sink)
    : m_event(event), m_track(std::move(track)), m_speed(speed), m_loop(loop),
      m_sink(std::move(sink))
{
    if (!m_track.empty())
        m_roundSeconds = m_track.back().offsetSeconds + loopGapSeconds;
}

int TrackSource::start()
{
    if (m_timer || m_track.empty())
        return 0;
    sd_event_source *timer = nullptr;
    const int r = sd_event_add_time_relative(m_event, &timer, CLOCK_MONOTONIC, 0,
                                             preciseTimerAccuracyUs, onTimer, this);
    if (r < 0)
        return r;
    m_timer.reset(timer);
    return 0;
}

std::shared_ptr<const Fix> TrackSource::fixAt(std::size_t index) const
{
    const TrackPoint &point = m_track[index];
    Timestamp time = currentTimestamp();
    // With rounds of 61 s, the third pass (m_round 2) adds 122 s to the recorded time.
    if (point.time)
        time = fromSeconds(toSeconds(*point.time) + static_cast<double>(m_round) * m_roundSeconds);
    Fix fix = Fix::at(point.latitude, point.longitude, point.altitude, accuracyOf(point), time);
    if (point.speed)
        fix.set(LocationField::Speed, *point.speed);
    if (point.heading)
        fix.set(LocationField::Heading, *point.heading);
    return std::make_shared<const Fix>(std::move(fix));
}

uint64_t TrackSource::gapAfter(std::size_t index) const
{
    const double gap = index + 1 < m_track.size()
                           ? m_track[index + 1].offsetSeconds - m_track[index].offsetSeconds
                           : loopGapSeconds;
    // Points 2 s apart at speed 4 give 500000; the speed has to be above zero.
    return static_cast<uint64_t>(std::llround(gap / m_speed * 1e6));
}

int TrackSource::onTimer(sd_event_source *source, uint64_t usec, void *userdata)
{
    auto *self = static_cast<TrackSource *>(userdata);
    const std::size_t index = self->m_next;
    self->m_sink(self->fixAt(index));
    // Taken before m_next wraps, so that the last point gets the loop gap.
    const uint64_t wait = self->gapAfter(index);
    if (++self->m_next == self->m_track.size()) {
        if (!self->m_loop)
            return sd_event_source_set_enabled(source, SD_EVENT_OFF);
        self->m_next = 0;
        ++self->m_round;
    }
    // Counted from when this shot was due, not from now, so that late dispatches don't add up.
    sd_event_source_set_time(source, usec + wait);
    return sd_event_source_set_enabled(source, SD_EVENT_ONESHOT);
}

} // namespace geosim
