#pragma once

#include <string>
#include <sys/types.h>

// The CPU time of the private bus daemon and of the simulator that started
// it, read from /proc: a benchmark run under `zu-geoclue-sim --private
// --exec` tells from it which of them is near its limit (a share of 1.0 is
// one core, all that either can use with its one thread). The daemon is the
// simulator's child "dbus-daemon", a sibling of the benchmark.
class ServiceCpu
{
public:
    ServiceCpu(); // finds them; none when not run under the simulator
    bool isFound() const { return m_daemon > 0; }
    // Starts an interval: their CPU times and the wall clock.
    void mark();
    // " bus_daemon_cpu=... simulator_cpu=...": each one's CPU time since
    // mark() over the wall time since then; empty when there is no daemon.
    std::string sharesSinceMark() const;

private:
    pid_t m_daemon = -1;
    pid_t m_simulator = -1;
    long long m_markDaemonNs = -1;
    long long m_markSimulatorNs = -1;
    long long m_markWallNs = 0;
};
