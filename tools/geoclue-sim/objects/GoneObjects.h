#pragma once

#include <systemd/sd-bus.h>

#include "sdbus/SdBusHandles.h"

namespace geosim {

// Answers calls to objects that do not exist (a deleted client, a Location
// that has been let go, a path that never was) with UnknownMethod, as the
// real service does, where sd-bus would say UnknownObject. Objects that exist
// handle their calls before this fallback is asked.
class GoneObjects
{
public:
    explicit GoneObjects(sd_bus *bus) : m_bus(bus) {}
    GoneObjects(const GoneObjects &) = delete;
    GoneObjects &operator=(const GoneObjects &) = delete;

    // Registers the fallback for every path; negative errno on failure.
    int publish();

private:
    static int onMessage(sd_bus_message *message, void *userdata, sd_bus_error *error);

    sd_bus *m_bus;
    SlotPtr m_slot;
};

} // namespace geosim
