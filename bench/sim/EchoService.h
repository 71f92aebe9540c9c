#pragma once

#include <string>
#include <sys/types.h>

namespace simbench {

// A bare sd-bus service in a child process: one object with one property,
// served by sd-bus's own vtable code from a plain sd_bus_process/sd_bus_wait
// loop, doing nothing else per call. Its Properties.Get round trip is the
// floor that any service on the same bus, the simulator included, can reach.
class EchoService
{
public:
    static constexpr const char *name = "io.zuframework.SimBench.Echo";
    static constexpr const char *path = "/io/zuframework/SimBench/Echo";
    static constexpr const char *interface = "io.zuframework.SimBench.Echo";
    static constexpr const char *property = "Value"; // "u"

    EchoService() = default;
    ~EchoService(); // ends the child
    EchoService(const EchoService &) = delete;
    EchoService &operator=(const EchoService &) = delete;

    // Forks the service onto the bus at `address`; true once it owns its name
    // (waits at most ten seconds).
    bool start(const std::string &address);

private:
    [[noreturn]] static void serve(const std::string &address, int readyFd);

    pid_t m_pid = -1;
};

} // namespace simbench
