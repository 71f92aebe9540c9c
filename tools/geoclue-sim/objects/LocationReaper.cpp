/*
 * Destroys retired objects once their grace period has passed. Each entry gets the same grace and
 * the clock never runs backwards, so the queue stays sorted by deadline and only its front needs
 * checking. A first entry arms the timer, and each expiry removes what is due and arms it for the
 * new front.
 */
#include "objects/LocationReaper.h"

#include <ctime>

namespace geosim {

namespace {
uint64_t monotonicNow(sd_event *event)
{
    uint64_t now = 0;
    sd_event_now(event, CLOCK_MONOTONIC, &now);
    return now;
}
} // namespace

void LocationReaper::retire(std::unique_ptr<LocationObject> location)
{
    if (m_graceMs == 0)
        return; // dropped at once
    // Deadlines are in microseconds: a grace of 5000 ms adds 5,000,000.
    m_retired.push_back(Retired{monotonicNow(m_event) + m_graceMs * 1000, std::move(location)});
    if (m_retired.size() == 1)
        arm();
}

void LocationReaper::arm()
{
    if (m_retired.empty())
        return;
    const uint64_t deadline = m_retired.front().deadline;
    if (m_timer) {
        sd_event_source_set_time(m_timer.get(), deadline);
        // A one-shot source is disabled once it fires, so a new time alone would not wake it.
        sd_event_source_set_enabled(m_timer.get(), SD_EVENT_ONESHOT);
        return;
    }
    sd_event_source *timer = nullptr;
    if (sd_event_add_time(m_event, &timer, CLOCK_MONOTONIC, deadline, 100000, onTimer, this) >= 0)
        m_timer.reset(timer);
}

int LocationReaper::onTimer(sd_event_source *, uint64_t usec, void *userdata)
{
    auto *reaper = static_cast<LocationReaper *>(userdata);
    reaper->removeExpired(usec);
    reaper->arm();
    return 0;
}

void LocationReaper::removeExpired(uint64_t now)
{
    while (!m_retired.empty() && m_retired.front().deadline <= now)
        m_retired.pop_front();
}

} // namespace geosim
