/*
 * Forks a child that serves one constant property, and learns through a pipe when it is ready.
 * start() blocks on the pipe while serve(), in the child, connects, claims the name and writes one
 * byte before entering its message loop. The destructor ends the child and reaps it.
 */
#include "EchoService.h"
#include <support/BusConnection.h>

#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace simbench {

namespace {
constexpr int readyTimeoutMs = 10000;
constexpr int stopTimeoutMs = 5000;

int getValue(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *,
             sd_bus_error *)
{
    return sd_bus_message_append(reply, "u", uint32_t{8});
}

const sd_bus_vtable echoVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Value", "u", getValue, 0, 0),
    SD_BUS_VTABLE_END,
};
} // namespace

EchoService::~EchoService()
{
    if (m_pid <= 0)
        return;
    // SIGTERM first, so that a profiler around the service writes its data.
    ::kill(m_pid, SIGTERM);
    // Polls every 10 ms, 500 times for the 5000 ms limit, so a child that exits early is reaped
    // without the full wait.
    for (int i = 0; i < stopTimeoutMs / 10; ++i) {
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid)
            return;
        usleep(10000);
    }
    ::kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
}

bool EchoService::start(const std::string &address)
{
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) < 0)
        return false;
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
        close(ready[0]);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would come; a changed
        // parent pid reveals that case.
        if (getppid() != parent)
            _exit(1);
        serve(address, ready[1]);
    }
    // With the parent's write end closed, a child that exits early gives end of file: read returns
    // 0 and start() fails at once instead of waiting out the timeout.
    close(ready[1]);
    char byte = 0;
    pollfd fd{ready[0], POLLIN, 0};
    const bool started =
        m_pid > 0 && poll(&fd, 1, readyTimeoutMs) == 1 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    return started;
}

void EchoService::serve(const std::string &address, int readyFd)
{
    sd_bus *bus = nullptr;
    int r = zutest::openBusAt(address, &bus);
    if (r >= 0)
        r = sd_bus_add_object_vtable(bus, nullptr, path, interface, echoVtable, nullptr);
    if (r >= 0)
        r = sd_bus_request_name(bus, name, 0);
    if (r < 0 || write(readyFd, "1", 1) != 1)
        _exit(1);
    close(readyFd);
    // Until the bus goes away; the parent's death ends the process too.
    while (r >= 0) {
        r = sd_bus_process(bus, nullptr);
        if (r == 0)
            r = sd_bus_wait(bus, UINT64_MAX);
    }
    _exit(0);
}

} // namespace simbench
