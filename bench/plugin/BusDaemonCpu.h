#pragma once

#include <sys/types.h>

// The CPU time of the private bus daemon that the simulator started, read
// from /proc: a benchmark run under `zu-geoclue-sim --private --exec` tells
// from it how near the bus daemon is to its limit (a share of 1.0 is one
// core, all the daemon can use). The daemon is the simulator's child
// "dbus-daemon", a sibling of the benchmark.
class BusDaemonCpu
{
public:
    BusDaemonCpu(); // finds the daemon; none when not run under the simulator
    bool isFound() const { return m_pid > 0; }
    // Starts an interval: the daemon's CPU time and the wall clock.
    void mark();
    // The daemon's CPU time since mark() over the wall time since then; -1
    // when there is no daemon.
    double shareSinceMark() const;

private:
    pid_t m_pid = -1;
    long long m_markCpuNs = 0;
    long long m_markWallNs = 0;
};
