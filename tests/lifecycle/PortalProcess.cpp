/*
 * Finds, kills and starts the portal through calls to the bus daemon about the portal's name.
 * connect() must have succeeded before kill() or restart(), since both call through m_bus. Both
 * use hasOwner() to confirm the outcome, so the portal counts as running exactly while its name
 * has an owner.
 */
#include "PortalProcess.h"

#include <support/BusConnection.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {
constexpr const char *portalName = "org.freedesktop.portal.Desktop";
constexpr int goneWaitMs = 5000;
} // namespace

PortalProcess::~PortalProcess()
{
    if (m_bus)
        sd_bus_flush_close_unref(m_bus);
}

bool PortalProcess::connect()
{
    const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || zutest::openBusAt(address, &m_bus) < 0) {
        std::fprintf(stderr, "lifecycle: cannot reach the session bus of the portal\n");
        return false;
    }
    return true;
}

bool PortalProcess::hasOwner()
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message *reply = nullptr;
    // An int, not a bool, because sd-bus writes a "b" as an int. It stays 0 when the call fails,
    // which then reads as no owner.
    int has = 0;
    if (sd_bus_call_method(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "NameHasOwner", &error, &reply, "s",
                           portalName) >= 0)
        sd_bus_message_read(reply, "b", &has);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return has != 0;
}

void PortalProcess::kill()
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message *reply = nullptr;
    uint32_t pid = 0;
    if (sd_bus_call_method(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "GetConnectionUnixProcessID", &error, &reply,
                           "s", portalName) >= 0)
        sd_bus_message_read(reply, "u", &pid);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    // Pid 0 must not reach ::kill, which would signal the caller's own process group.
    if (pid == 0)
        return; // none runs
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    // SIGKILL does not wait for the process to go, so the name is polled every 5 ms for up to 5 s;
    // after that the function returns even if the name is still owned.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(goneWaitMs);
    while (hasOwner() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

bool PortalProcess::restart()
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message *reply = nullptr;
    const int r = sd_bus_call_method(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "StartServiceByName", &error, &reply,
                                     "su", portalName, 0u);
    sd_bus_message_unref(reply);
    if (r < 0)
        std::fprintf(stderr, "lifecycle: the bus did not start the portal: %s\n",
                     error.message ? error.message : "");
    // Freed only after the print above, because the message belongs to the error.
    sd_bus_error_free(&error);
    return r >= 0 && hasOwner();
}
