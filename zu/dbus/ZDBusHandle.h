#pragma once

#include <systemd/sd-bus.h>

#include <memory>

// Owning handles for sd-bus objects: each drops its one reference when it goes,
// so a slot (a pending call, a match) is cancelled by destroying its owner.
template <class T, T *(*Unref)(T *)> struct ZDBusUnref
{
    void operator()(T *object) const { Unref(object); }
};

template <class T, T *(*Unref)(T *)> using ZDBusHandle = std::unique_ptr<T, ZDBusUnref<T, Unref>>;

using ZDBusBusHandle = ZDBusHandle<sd_bus, sd_bus_flush_close_unref>;
using ZDBusSlotHandle = ZDBusHandle<sd_bus_slot, sd_bus_slot_unref>;
using ZDBusMessageHandle = ZDBusHandle<sd_bus_message, sd_bus_message_unref>;
