#pragma once

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace geosim {

// A dbus-daemon in a new 0700 temporary directory: of system type for
// --private, of session type for --session (whose services, such as
// xdg-desktop-portal, the daemon starts on demand from the standard session
// service directories, with the environment given to start()). The daemon
// dies with the simulator (PR_SET_PDEATHSIG, even on SIGKILL); stop() (and the
// destructor) end it and remove the directory.
class PrivateBusDaemon
{
public:
    enum class Kind
    {
        System,
        Session
    };
    using Environment = std::vector<std::pair<std::string, std::string>>;

    explicit PrivateBusDaemon(Kind kind = Kind::System) : m_kind(kind) {}
    ~PrivateBusDaemon() { stop(); }
    PrivateBusDaemon(const PrivateBusDaemon &) = delete;
    PrivateBusDaemon &operator=(const PrivateBusDaemon &) = delete;

    // Starts the daemon and waits (at most 10 s) for its address. False with
    // `error` set on failure (everything made so far removed).
    // `environment` is set for the daemon and so for the services it starts.
    bool start(std::string &error, const Environment &environment = {});
    void stop();
    const std::string &address() const { return m_address; }

private:
    bool writeConfig(std::string &error) const;
    bool readAddress(int fd, std::string &error);

    Kind m_kind;
    std::string m_directory;
    std::string m_address;
    pid_t m_pid = -1;
};

} // namespace geosim
