/*
 * Walks up the process tree through /proc at construction to find the daemon and its parent, then
 * turns two readings of their CPU time into shares of wall time. mark() has to come before
 * sharesSinceMark(), which otherwise returns an empty string.
 */
#include "ServiceCpu.h"

#include "BenchClock.h"
#include "SpawnedProgram.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {
std::string commOf(pid_t pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

pid_t parentOf(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The name in parentheses may itself hold spaces or ')', so parsing starts after the last one:
    // "12 (a) b) S 7" gives 7.
    const std::size_t end = text.rfind(')');
    pid_t parent = -1;
    if (end != std::string::npos)
        std::sscanf(text.c_str() + end + 1, " %*c %d", &parent);
    return parent;
}

pid_t daemonChildOf(pid_t parent)
{
    const std::string id = std::to_string(parent);
    // Lists only children forked by the main thread, whose thread id equals the pid.
    std::ifstream children("/proc/" + id + "/task/" + id + "/children");
    pid_t pid = 0;
    while (children >> pid) {
        if (commOf(pid) == "dbus-daemon")
            return pid;
    }
    return -1;
}
} // namespace

// The benchmark may run under a wrapper or two (timeout, env): the daemon is
// a child of the nearest ancestor that has one, the simulator.
ServiceCpu::ServiceCpu()
{
    pid_t ancestor = getppid();
    // A failed parentOf() gives -1, which ends the climb as pid 1 does.
    for (int level = 0; level < 4 && ancestor > 1 && m_daemon < 0; ++level) {
        m_daemon = daemonChildOf(ancestor);
        if (m_daemon > 0)
            m_simulator = ancestor;
        ancestor = parentOf(ancestor);
    }
}

void ServiceCpu::mark()
{
    m_markWallNs = monotonicNs();
    m_markDaemonNs = isFound() ? cpuNsOf(m_daemon) : -1;
    m_markSimulatorNs = isFound() ? cpuNsOf(m_simulator) : -1;
}

std::string ServiceCpu::sharesSinceMark() const
{
    // CPU is read before the clock here and after it in mark(), so the wall interval encloses the
    // CPU interval.
    const long long daemon = isFound() ? cpuNsOf(m_daemon) : -1;
    const long long simulator = isFound() ? cpuNsOf(m_simulator) : -1;
    const long long wall = monotonicNs() - m_markWallNs;
    if (daemon < 0 || simulator < 0 || m_markDaemonNs < 0 || m_markSimulatorNs < 0 || wall <= 0)
        return {};
    char text[96];
    // Nanoseconds over nanoseconds: 1.5e9 of 3e9 prints 0.50.
    std::snprintf(text, sizeof text, " bus_daemon_cpu=%.2f simulator_cpu=%.2f",
                  static_cast<double>(daemon - m_markDaemonNs) / static_cast<double>(wall),
                  static_cast<double>(simulator - m_markSimulatorNs) / static_cast<double>(wall));
    return text;
}
