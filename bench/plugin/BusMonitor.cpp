/*
 * Opens a connection of its own, turns it into a bus monitor and collects the method calls it is
 * shown. Each setup step runs only if the ones before succeeded, and m_bus is set only at the end,
 * so a failed setup leaves an inactive monitor whose drain() returns an empty list.
 */
#include "BusMonitor.h"

#include <cstdio>
#include <cstring>

BusMonitor::BusMonitor()
{
    sd_bus *bus = nullptr;
    const char *address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    int r = sd_bus_new(&bus);
    // The connection's settings must be made before sd_bus_start.
    if (r >= 0)
        r = sd_bus_set_monitor(bus, 1);
    if (r >= 0)
        r = sd_bus_set_address(bus, address ? address : "unix:path=/run/dbus/system_bus_socket");
    if (r >= 0)
        r = sd_bus_set_bus_client(bus, 1);
    if (r >= 0)
        r = sd_bus_start(bus);
    sd_bus_message *call = nullptr;
    if (r >= 0)
        r = sd_bus_message_new_method_call(bus, &call, "org.freedesktop.DBus",
                                           "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus.Monitoring", "BecomeMonitor");
    // For "asu", the 1 is the length of the string array, followed by its one match rule and the
    // flags.
    if (r >= 0)
        r = sd_bus_message_append(call, "asu", 1,
                                  "type='method_call',destination='org.freedesktop.DBus'", 0u);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    if (r >= 0)
        r = sd_bus_call(bus, call, 5'000'000, &error, nullptr);
    sd_bus_message_unref(call);
    if (r < 0) {
        std::fprintf(stderr, "monitor: %s %s\n", std::strerror(-r),
                     error.message ? error.message : "");
        sd_bus_flush_close_unref(bus);
    } else {
        m_bus = bus;
    }
    sd_bus_error_free(&error);
}

BusMonitor::~BusMonitor()
{
    sd_bus_flush_close_unref(m_bus);
}

std::vector<BusMonitor::Call> BusMonitor::drain(int quietMs)
{
    std::vector<Call> calls;
    while (m_bus) {
        sd_bus_message *message = nullptr;
        const int r = sd_bus_process(m_bus, &message);
        if (r < 0)
            break;
        if (message) {
            const char *sender = sd_bus_message_get_sender(message);
            const char *member = sd_bus_message_get_member(message);
            if (sd_bus_message_is_method_call(message, nullptr, nullptr) > 0)
                calls.push_back({sender ? sender : "", member ? member : ""});
            sd_bus_message_unref(message);
            continue;
        }
        if (r > 0)
            continue;
        // The timeout is in microseconds: 200 ms becomes 200000. It starts anew after each
        // message, so drain() ends after one quiet period, not after a fixed total time.
        if (sd_bus_wait(m_bus, static_cast<uint64_t>(quietMs) * 1000) <= 0)
            break;
    }
    return calls;
}
