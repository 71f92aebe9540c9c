#pragma once

#include <string>
#include <sys/types.h>

// A dbus-daemon of this test process alone, for tests that kill the bus.
class OwnBusDaemon
{
public:
    // Starts it with `configFile` and reads its address (bounded wait).
    explicit OwnBusDaemon(const char *configFile = ZU_TEST_BUS_CONFIG);
    ~OwnBusDaemon(); // kills it if still running
    OwnBusDaemon(const OwnBusDaemon &) = delete;
    OwnBusDaemon &operator=(const OwnBusDaemon &) = delete;

    const std::string &address() const { return m_address; } // empty when it did not start
    void kill();
    void pause(); // SIGSTOP: it reads nothing more until killed

private:
    pid_t m_pid = -1;
    std::string m_address;
};
