#pragma once

#include <cstdint>
#include <list>

#include "sdbus/SdBusHandles.h"

namespace geosim {

// Replies held back by DelayNext, each sent by its own timer on the event loop,
// so the simulator keeps serving other calls meanwhile.
class DelayedReplies
{
public:
    explicit DelayedReplies(sd_event *event) : m_event(event) {}
    DelayedReplies(const DelayedReplies &) = delete;
    DelayedReplies &operator=(const DelayedReplies &) = delete;

    // Sends `reply` after `milliseconds`; false (and sent at once) if no timer could be made.
    bool schedule(MessagePtr reply, uint32_t milliseconds);

private:
    struct Pending
    {
        MessagePtr reply;
        EventSourcePtr timer;
        DelayedReplies *owner = nullptr;
        std::list<Pending>::iterator self;
    };
    static int onTimer(sd_event_source *source, uint64_t usec, void *userdata);

    sd_event *m_event;
    std::list<Pending> m_pending;
};

} // namespace geosim
