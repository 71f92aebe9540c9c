#pragma once

#include <csignal>
#include <string>
#include <sys/types.h>

namespace zutest {

// A dbus-daemon of system type for one test process, listening on a socket in a
// fresh temporary directory, with tests/bus.conf (or another configuration) as
// its policy. Tests that serve a well-known name (the simulator) use one each,
// so they can run in parallel; tests that kill or stop the bus use their own.
// The daemon dies with the process that started it, even on SIGKILL.
class PrivateBus
{
public:
    // Starts the daemon and waits (bounded) until it accepts connections; with
    // tests/bus.conf as its configuration unless another file is given.
    explicit PrivateBus(const std::string &configFile = {});
    ~PrivateBus(); // ends the daemon and removes the directory
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    bool isRunning() const;
    const std::string &address() const { return m_address; } // "unix:path=..."
    pid_t pid() const { return m_pid; }

    // Sets DBUS_SYSTEM_BUS_ADDRESS to this bus (before the framework's first
    // ZDBusConnection::systemBus() in this process).
    void exportAsSystemBus() const;

    // Sends `signal` to the daemon and reaps it.
    void kill(int signal = SIGKILL);

private:
    std::string m_directory;
    std::string m_address;
    pid_t m_pid = -1;
};

} // namespace zutest
