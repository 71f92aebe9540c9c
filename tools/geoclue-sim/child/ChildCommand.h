#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace geosim {

// The command given after --exec: run with execvp (never through a shell),
// with DBUS_SYSTEM_BUS_ADDRESS set (and DBUS_SESSION_BUS_ADDRESS and
// XDG_DATA_HOME, when given); it gets
// SIGTERM if the simulator dies.
class ChildCommand
{
public:
    ChildCommand() = default;
    ~ChildCommand() { terminate(); }
    ChildCommand(const ChildCommand &) = delete;
    ChildCommand &operator=(const ChildCommand &) = delete;

    // The child's pid, or -1 with `error` set.
    pid_t start(const std::vector<std::string> &command, const std::string &busAddress,
                const std::string &sessionAddress, const std::string &dataHome, std::string &error);
    pid_t pid() const { return m_pid; }
    void forget() { m_pid = -1; } // it has been reaped
    // SIGTERM, then SIGKILL after a bounded wait; reaps it.
    void terminate();

    // An exit status in the shell's way: the code, or 128 + the signal.
    static int exitStatus(int waitStatus);

private:
    pid_t m_pid = -1;
};

} // namespace geosim
