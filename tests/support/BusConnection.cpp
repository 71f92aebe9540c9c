/*
 * Opens an sd-bus client connection step by step and hands it over only when every step has
 * succeeded.
 */
#include "BusConnection.h"

namespace zutest {

int openBusAt(const std::string &address, sd_bus **bus)
{
    *bus = nullptr;
    sd_bus *made = nullptr;
    int r = sd_bus_new(&made);
    if (r >= 0)
        r = sd_bus_set_address(made, address.c_str());
    if (r >= 0)
        r = sd_bus_set_bus_client(made, 1);
    if (r >= 0)
        r = sd_bus_start(made);
    if (r < 0) {
        // Still null if sd_bus_new failed, which sd-bus accepts here.
        sd_bus_flush_close_unref(made);
        return r;
    }
    *bus = made;
    return r;
}

} // namespace zutest
