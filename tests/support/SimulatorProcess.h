#pragma once

#include <csignal>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zutest {

// build/bin/zu-geoclue-sim as a child process on a given bus.
class SimulatorProcess
{
public:
    explicit SimulatorProcess(std::string busAddress, std::vector<std::string> extraArgs = {});
    ~SimulatorProcess(); // SIGTERM, then SIGKILL after a bounded wait; reaps it
    SimulatorProcess(const SimulatorProcess &) = delete;
    SimulatorProcess &operator=(const SimulatorProcess &) = delete;

    // Runs `zu-geoclue-sim --bus ADDRESS extraArgs...` and waits (at most 10 s)
    // until "org.freedesktop.GeoClue2" has an owner on the bus. False on failure.
    bool start();
    void kill(int signal = SIGKILL); // and reap
    bool isRunning() const;
    pid_t pid() const { return m_pid; }
    // Waits for the process to end; its exit status, or -1 on time-out.
    int waitForExit(int timeoutMs);
    // Before start(): the simulator's standard error goes to this file.
    void redirectStderr(std::string path) { m_stderrPath = std::move(path); }

private:
    std::string m_busAddress;
    std::vector<std::string> m_extraArgs;
    pid_t m_pid = -1;
    std::string m_stderrPath;
};

} // namespace zutest
