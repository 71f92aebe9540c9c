/*
 * Finds the nearest dbus-daemon by walking up the process tree through /proc, once, in the
 * constructor. mark() then stores a CPU and a wall reading that shareSinceMark() subtracts from
 * fresh ones, so it has to be called first.
 */
#include "BusDaemonCpu.h"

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
    // The command name in parentheses may itself contain spaces or ')', so parsing starts after
    // the last one: "7 (a) b) S 5" skips the state S and gives 5.
    const std::size_t end = text.rfind(')');
    pid_t parent = -1;
    if (end != std::string::npos)
        std::sscanf(text.c_str() + end + 1, " %*c %d", &parent);
    return parent;
}

pid_t daemonChildOf(pid_t parent)
{
    const std::string id = std::to_string(parent);
    // Lists children of the main thread only; if it cannot be opened, the loop ends at once and
    // the result is -1.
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
// a child of the nearest ancestor that has one.
BusDaemonCpu::BusDaemonCpu()
{
    pid_t ancestor = getppid();
    // A failed parentOf() gives -1, which ends the walk too.
    for (int level = 0; level < 4 && ancestor > 1 && m_pid < 0; ++level) {
        m_pid = daemonChildOf(ancestor);
        ancestor = parentOf(ancestor);
    }
}

void BusDaemonCpu::mark()
{
    m_markWallNs = monotonicNs();
    m_markCpuNs = isFound() ? cpuNsOf(m_pid) : -1;
}

double BusDaemonCpu::shareSinceMark() const
{
    const long long now = isFound() ? cpuNsOf(m_pid) : -1;
    const long long wall = monotonicNs() - m_markWallNs;
    if (now < 0 || m_markCpuNs < 0 || wall <= 0)
        return -1;
    // 50 ms of CPU time in 200 ms gives 0.25.
    return static_cast<double>(now - m_markCpuNs) / static_cast<double>(wall);
}
