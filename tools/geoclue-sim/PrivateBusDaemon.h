#pragma once

#include <string>
#include <sys/types.h>

namespace geosim {

// A dbus-daemon of system type in a new 0700 temporary directory, for
// --private. The daemon dies with the simulator (PR_SET_PDEATHSIG, even on
// SIGKILL); stop() (and the destructor) end it and remove the directory.
class PrivateBusDaemon
{
public:
    PrivateBusDaemon() = default;
    ~PrivateBusDaemon() { stop(); }
    PrivateBusDaemon(const PrivateBusDaemon &) = delete;
    PrivateBusDaemon &operator=(const PrivateBusDaemon &) = delete;

    // Starts the daemon and waits (at most 10 s) for its address. False with
    // `error` set on failure (everything made so far removed).
    bool start(std::string &error);
    void stop();
    const std::string &address() const { return m_address; }

private:
    bool writeConfig(std::string &error) const;
    bool readAddress(int fd, std::string &error);

    std::string m_directory;
    std::string m_address;
    pid_t m_pid = -1;
};

} // namespace geosim
