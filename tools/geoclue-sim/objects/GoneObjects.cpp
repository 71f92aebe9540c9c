#include "objects/GoneObjects.h"

namespace geosim {

int GoneObjects::publish()
{
    sd_bus_slot *slot = nullptr;
    const int r = sd_bus_add_fallback(m_bus, &slot, "/", onMessage, this);
    if (r >= 0)
        m_slot.reset(slot);
    return r;
}

int GoneObjects::onMessage(sd_bus_message *message, void *, sd_bus_error *)
{
    // Introspection of the tree's inner nodes stays with sd-bus.
    if (!sd_bus_message_is_method_call(message, nullptr, nullptr) ||
        sd_bus_message_is_method_call(message, "org.freedesktop.DBus.Introspectable", "Introspect"))
        return 0;
    const int r = sd_bus_reply_method_errorf(
        message, SD_BUS_ERROR_UNKNOWN_METHOD, "No such interface '%s' on object at path %s",
        sd_bus_message_get_interface(message), sd_bus_message_get_path(message));
    return r < 0 ? r : 1;
}

} // namespace geosim
