#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "objects/LocationObject.h"
#include "sdbus/SdBusHandles.h"

namespace geosim {

// Keeps Location objects that a client no longer announces alive for a grace
// period, then removes them from the bus, as the real service lets old fixes
// go. One timer for all of them, armed for the oldest.
class LocationReaper
{
public:
    LocationReaper(sd_event *event, uint32_t graceMs) : m_event(event), m_graceMs(graceMs) {}
    LocationReaper(const LocationReaper &) = delete;
    LocationReaper &operator=(const LocationReaper &) = delete;

    void retire(std::unique_ptr<LocationObject> location);

private:
    static int onTimer(sd_event_source *source, uint64_t usec, void *userdata);
    void removeExpired(uint64_t now);
    void arm();

    struct Retired
    {
        uint64_t deadline;
        std::unique_ptr<LocationObject> location;
    };

    sd_event *m_event;
    uint64_t m_graceMs;
    std::deque<Retired> m_retired;
    EventSourcePtr m_timer;
};

} // namespace geosim
