/*
 * Drives a fixed position from a one-shot event loop timer that sends a newly stamped fix to the
 * sink and then arms itself again.
 */
#include "tracks/FixedPositionSource.h"

#include <ctime>

namespace geosim {

// Widened before multiplying: 86400000 ms in microseconds exceeds 32 bits.
FixedPositionSource::FixedPositionSource(sd_event *event, const FixedPosition &position,
                                         uint32_t periodMs, FixSink sink)
    : m_event(event), m_position(position), m_periodUs(uint64_t{periodMs} * 1000),
      m_sink(std::move(sink))
{}

int FixedPositionSource::start()
{
    sd_event_source *timer = nullptr;
    const int r = sd_event_add_time_relative(m_event, &timer, CLOCK_MONOTONIC, 0,
                                             preciseTimerAccuracyUs, onTimer, this);
    if (r < 0)
        return r;
    // Replaces the timer of an earlier start, so that only one runs.
    m_timer.reset(timer);
    return 0;
}

int FixedPositionSource::onTimer(sd_event_source *source, uint64_t usec, void *userdata)
{
    auto *self = static_cast<FixedPositionSource *>(userdata);
    self->m_sink(std::make_shared<const Fix>(
        Fix::at(self->m_position.latitude, self->m_position.longitude, self->m_position.altitude,
                self->m_position.accuracy, currentTimestamp())));
    // Counted from the time this call was due, not from now, so delays don't add up over the
    // periods.
    sd_event_source_set_time(source, usec + self->m_periodUs);
    sd_event_source_set_enabled(source, SD_EVENT_ONESHOT);
    return 0;
}

} // namespace geosim
