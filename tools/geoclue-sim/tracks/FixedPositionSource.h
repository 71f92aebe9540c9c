#pragma once

#include "options/SimOptions.h"
#include "sdbus/SdBusHandles.h"
#include "tracks/FixSource.h"

namespace geosim {

// Publishes one position, time-stamped now, at once and then every period.
class FixedPositionSource final : public FixSource
{
public:
    FixedPositionSource(sd_event *event, const FixedPosition &position, uint32_t periodMs,
                        FixSink sink);
    int start() override;

private:
    static int onTimer(sd_event_source *source, uint64_t usec, void *userdata);

    sd_event *m_event;
    FixedPosition m_position;
    uint64_t m_periodUs;
    FixSink m_sink;
    EventSourcePtr m_timer;
};

} // namespace geosim
