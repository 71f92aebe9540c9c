#pragma once

#include <string>
#include <sys/types.h>

// A dbus-daemon of this test process alone, for tests that kill the bus.
class OwnBusDaemon
{
public:
    OwnBusDaemon();  // starts it and reads its address (bounded wait)
    ~OwnBusDaemon(); // kills it if still running
    OwnBusDaemon(const OwnBusDaemon &) = delete;
    OwnBusDaemon &operator=(const OwnBusDaemon &) = delete;

    const std::string &address() const { return m_address; } // empty when it did not start
    void kill();

private:
    pid_t m_pid = -1;
    std::string m_address;
};
