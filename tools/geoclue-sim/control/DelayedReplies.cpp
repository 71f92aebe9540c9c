/*
 * Holds each reply in a list entry until its timer sends it; the entry owns both and is erased
 * when the timer fires or could not be made.
 */
#include "control/DelayedReplies.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace geosim {

bool DelayedReplies::schedule(MessagePtr reply, uint32_t milliseconds)
{
    auto it = m_pending.emplace(m_pending.end());
    it->reply = std::move(reply);
    it->owner = this;
    it->self = it;
    sd_event_source *timer = nullptr;
    // The list keeps its entries in place, so &*it stays valid as userdata while others come and
    // go. The product is 64-bit: 5000000 ms is 5000000000 microseconds, more than 32 bits hold.
    const int r =
        sd_event_add_time_relative(m_event, &timer, CLOCK_MONOTONIC, uint64_t{milliseconds} * 1000,
                                   preciseTimerAccuracyUs, onTimer, &*it);
    if (r < 0) {
        std::fprintf(stderr, "zu-geoclue-sim: cannot delay a reply: %s\n", std::strerror(-r));
        sd_bus_send(nullptr, it->reply.get(), nullptr);
        m_pending.erase(it);
        return false;
    }
    it->timer.reset(timer);
    return true;
}

int DelayedReplies::onTimer(sd_event_source *, uint64_t, void *userdata)
{
    auto *pending = static_cast<Pending *>(userdata);
    const int r = sd_bus_send(nullptr, pending->reply.get(), nullptr);
    if (r < 0)
        std::fprintf(stderr, "zu-geoclue-sim: cannot send a delayed reply: %s\n",
                     std::strerror(-r));
    // Must come last, because it destroys *pending.
    pending->owner->m_pending.erase(pending->self);
    return 0;
}

} // namespace geosim
