#pragma once

// A bare sd-bus client connection to the bus at a given address, for the test
// and benchmark peers that speak sd-bus directly (services, forging peers,
// probes). The caller owns the connection (sd_bus_flush_close_unref).
#include <string>
#include <systemd/sd-bus.h>

namespace zutest {

// Connects to `address` as a bus client and says hello. 0 or more with
// `*bus` set; a negative errno with `*bus` null (nothing left open).
int openBusAt(const std::string &address, sd_bus **bus);

} // namespace zutest
