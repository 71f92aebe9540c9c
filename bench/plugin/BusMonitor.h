#pragma once

#include <string>
#include <systemd/sd-bus.h>
#include <vector>

// Watches, as a bus monitor, every method call to the bus daemon itself
// (org.freedesktop.DBus): the calls that the simulator's call log cannot see.
class BusMonitor
{
public:
    struct Call
    {
        std::string sender;
        std::string member;
    };

    BusMonitor(); // connects to the system bus and becomes a monitor
    ~BusMonitor();
    BusMonitor(const BusMonitor &) = delete;
    BusMonitor &operator=(const BusMonitor &) = delete;

    bool isActive() const { return m_bus != nullptr; }
    // Reads what has arrived, waiting up to `quietMs` for more each time.
    std::vector<Call> drain(int quietMs = 200);

private:
    sd_bus *m_bus = nullptr;
};
