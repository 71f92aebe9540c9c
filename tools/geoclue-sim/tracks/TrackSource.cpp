#include "tracks/TrackSource.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "tracks/TrackTime.h"

namespace geosim {

namespace {
constexpr double loopGapSeconds = 1.0;

// The accuracy a recorded track gives, or else the horizontal accuracy in
// metres that the real service gives an NMEA fix, by steps of its HDOP; 10 m
// for a point with neither.
double accuracyOf(const TrackPoint &point)
{
    if (point.accuracy)
        return *point.accuracy; // as recorded
    if (!point.hdop)
        return 10.0;
    const double hdop = *point.hdop;
    return hdop <= 1 ? 0 : hdop <= 2 ? 1 : hdop <= 5 ? 3 : hdop <= 10 ? 50 : hdop <= 20 ? 100 : 300;
}

double serviceDistanceMetres(const Fix &from, const Fix &to)
{
    return distanceMetres(*from.latitude(), *from.longitude(), *to.latitude(), *to.longitude());
}

// The first fix of a replay follows the first Start after this long, as the
// real service's first fix follows the start of its source.
constexpr uint64_t firstFixDelayUs = 40000;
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
    if (m_timer && m_paused) {
        m_paused = false;
        if (m_finished)
            return 0;
        uint64_t now = 0;
        sd_event_now(m_event, CLOCK_MONOTONIC, &now);
        const std::size_t previous = m_next == 0 ? m_track.size() - 1 : m_next - 1;
        const int r = sd_event_source_set_time(m_timer.get(), now + gapAfter(previous));
        return r < 0 ? r : sd_event_source_set_enabled(m_timer.get(), SD_EVENT_ONESHOT);
    }
    if (m_timer || m_track.empty())
        return 0;
    sd_event_source *timer = nullptr;
    const int r = sd_event_add_time_relative(m_event, &timer, CLOCK_MONOTONIC, firstFixDelayUs,
                                             preciseTimerAccuracyUs, onTimer, this);
    if (r < 0)
        return r;
    m_timer.reset(timer);
    return 0;
}

void TrackSource::pause()
{
    if (!m_timer || m_paused)
        return;
    m_paused = true;
    sd_event_source_set_enabled(m_timer.get(), SD_EVENT_OFF);
}

std::shared_ptr<const Fix> TrackSource::fixAt(std::size_t index) const
{
    const TrackPoint &point = m_track[index];
    Timestamp time = currentTimestamp();
    if (point.time)
        time = fromSeconds(toSeconds(*point.time) + static_cast<double>(m_round) * m_roundSeconds);
    Fix fix = Fix::at(point.latitude, point.longitude, point.altitude, accuracyOf(point), time);
    fix.setTimeScale(m_speed);
    if (point.speed)
        fix.set(LocationField::Speed, *point.speed);
    if (point.heading)
        fix.set(LocationField::Heading, *point.heading);
    if (m_accepted && (!point.speed || !point.heading))
        addMotion(fix, point);
    return std::make_shared<const Fix>(std::move(fix));
}

// Speed and heading from the previous fix, as the real service derives them
// for a source that gives none: the distance over the whole seconds between
// the time stamps, the direction in the plane of latitude and longitude.
// Fixes of the same second have neither.
void TrackSource::addMotion(Fix &fix, const TrackPoint &point) const
{
    const uint64_t seconds = fix.timestamp().value_or(Timestamp{}).seconds;
    const uint64_t previous = m_accepted->timestamp().value_or(Timestamp{}).seconds;
    if (seconds <= previous)
        return;
    const auto elapsed = static_cast<double>(seconds - previous);
    if (!point.speed)
        fix.set(LocationField::Speed, serviceDistanceMetres(*m_accepted, fix) / elapsed);
    if (!point.heading) {
        double heading = std::atan2(*fix.longitude() - *m_accepted->longitude(),
                                    *fix.latitude() - *m_accepted->latitude()) *
                         180.0 / M_PI;
        if (heading < 0)
            heading += 360.0;
        fix.set(LocationField::Heading, heading);
    }
}

// The real service keeps its location when a new one is older, or is less
// accurate and lies within its own accuracy of the one it has.
bool TrackSource::supersedes(const Fix &fix) const
{
    if (!m_accepted)
        return true;
    const auto seconds = [](const Fix &f) { return f.timestamp().value_or(Timestamp{}); };
    if (toSeconds(seconds(fix)) < toSeconds(seconds(*m_accepted)))
        return false;
    const double accuracy = *fix.field(LocationField::Accuracy).number();
    const double current = *m_accepted->field(LocationField::Accuracy).number();
    return !(accuracy > current && serviceDistanceMetres(*m_accepted, fix) < accuracy);
}

uint64_t TrackSource::gapAfter(std::size_t index) const
{
    const double gap = index + 1 < m_track.size()
                           ? m_track[index + 1].offsetSeconds - m_track[index].offsetSeconds
                           : loopGapSeconds;
    return static_cast<uint64_t>(std::llround(gap / m_speed * 1e6));
}

int TrackSource::onTimer(sd_event_source *source, uint64_t usec, void *userdata)
{
    auto *self = static_cast<TrackSource *>(userdata);
    const std::size_t index = self->m_next;
    auto fix = self->fixAt(index);
    // Only a receiver's fixes (with an HDOP) are sifted as the service sifts
    // them; a recorded track replays every point it holds.
    if (!self->m_track[index].hdop || self->supersedes(*fix)) {
        self->m_accepted = fix;
        self->m_sink(std::move(fix));
    }
    const uint64_t wait = self->gapAfter(index);
    if (++self->m_next == self->m_track.size()) {
        if (!self->m_loop) {
            self->m_finished = true;
            return sd_event_source_set_enabled(source, SD_EVENT_OFF);
        }
        self->m_next = 0;
        ++self->m_round;
    }
    sd_event_source_set_time(source, usec + wait);
    return sd_event_source_set_enabled(source, SD_EVENT_ONESHOT);
}

} // namespace geosim
