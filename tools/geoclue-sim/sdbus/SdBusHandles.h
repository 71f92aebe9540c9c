#pragma once

// Owning handles for sd-bus and sd-event objects: destroying the handle drops
// the reference, which for a slot or an event source also cancels it.
#include <cstdint>
#include <memory>
#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

namespace geosim {

struct BusUnref
{
    void operator()(sd_bus *bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref
{
    void operator()(sd_bus_message *message) const { sd_bus_message_unref(message); }
};
struct SlotUnref
{
    void operator()(sd_bus_slot *slot) const { sd_bus_slot_unref(slot); }
};
struct EventUnref
{
    void operator()(sd_event *event) const { sd_event_unref(event); }
};
struct EventSourceUnref
{
    void operator()(sd_event_source *source) const { sd_event_source_disable_unref(source); }
};

using BusPtr = std::unique_ptr<sd_bus, BusUnref>;
using MessagePtr = std::unique_ptr<sd_bus_message, MessageUnref>;
using SlotPtr = std::unique_ptr<sd_bus_slot, SlotUnref>;
using EventPtr = std::unique_ptr<sd_event, EventUnref>;
using EventSourcePtr = std::unique_ptr<sd_event_source, EventSourceUnref>;

// The accuracy for timers whose lateness a client would see (fixes of a
// replay, held-back replies): sd-event reads an accuracy of 0 as 250 ms and
// may fire that late to coalesce wake-ups.
inline constexpr uint64_t preciseTimerAccuracyUs = 1;

// A new reference to a message that sd-bus lends to a callback.
inline MessagePtr retain(sd_bus_message *message)
{
    return MessagePtr(sd_bus_message_ref(message));
}

} // namespace geosim
