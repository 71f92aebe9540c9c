/*
 * Runs the simulator as a child process and follows it from start to exit. start() forks and
 * executes it, then polls until the service name has an owner on the bus or the child has ended.
 * m_pid is the shared state: it is positive while there is a child to reap, and the methods that
 * reap set it back to -1. isRunning() only looks at the child, so its exit status stays available
 * to waitForExit().
 */
#include "SimulatorProcess.h"
#include <support/BusConnection.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <thread>
#include <unistd.h>

namespace zutest {

namespace {
constexpr const char *simulatorPath = ZU_BUILD_DIR "/bin/zu-geoclue-sim";

// Maps a wait status to one number as shells do: the exit code itself, or 128 plus the signal
// number, so an end by SIGKILL (9) gives 137.
int exitStatusOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}

// Asks the bus daemon over a short-lived connection of its own. Any failure leaves `owned` at 0,
// so a bus that cannot be reached looks like a name without an owner and start() simply asks
// again.
bool nameHasOwner(const std::string &address)
{
    sd_bus *bus = nullptr;
    int r = openBusAt(address, &bus);
    int owned = 0;
    if (r >= 0) {
        sd_bus_message *reply = nullptr;
        r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "NameHasOwner", nullptr, &reply, "s",
                               "org.freedesktop.GeoClue2");
        if (r >= 0)
            sd_bus_message_read(reply, "b", &owned);
        sd_bus_message_unref(reply);
    }
    sd_bus_flush_close_unref(bus);
    return owned != 0;
}
} // namespace

SimulatorProcess::SimulatorProcess(std::string busAddress, std::vector<std::string> extraArgs)
    : m_busAddress(std::move(busAddress)), m_extraArgs(std::move(extraArgs))
{}

SimulatorProcess::~SimulatorProcess()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    if (waitForExit(5000) < 0)
        kill(SIGKILL);
}

bool SimulatorProcess::start()
{
    std::vector<std::string> args = {simulatorPath, "--bus", m_busAddress};
    args.insert(args.end(), m_extraArgs.begin(), m_extraArgs.end());
    // These pointers refer to the strings in `args`, which must not change or go away before
    // execv(). The array is complete before the fork, so the child has nothing left to build.
    std::vector<char *> argv;
    argv.reserve(args.size() + 1);
    for (auto &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Covers a parent that died before prctl() took effect, as no signal would follow then.
        if (getppid() != parent)
            _exit(1);
        if (!m_stderrPath.empty()) {
            const int fd =
                open(m_stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            // The duplicate does not inherit close-on-exec, so standard error stays open in the
            // simulator while `fd` itself closes at the exec.
            if (fd >= 0)
                dup2(fd, STDERR_FILENO);
        }
        execv(argv[0], argv.data());
        std::fprintf(stderr, "SimulatorProcess: cannot run %s: %s\n", argv[0],
                     std::strerror(errno));
        _exit(127);
    }
    if (m_pid < 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // A child that has already ended, for example with 127 because execv() failed, ends the
        // wait at once instead of after 10 s. It is not reaped here, so waitForExit() can still
        // return that status.
        if (!isRunning())
            return false;
        if (nameHasOwner(m_busAddress))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void SimulatorProcess::kill(int signal)
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, signal);
    if (waitForExit(5000) < 0) {
        ::kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
}

bool SimulatorProcess::isRunning() const
{
    if (m_pid <= 0)
        return false;
    // Looks without reaping, so waitForExit still gets the status.
    siginfo_t info{};
    // With WNOHANG, waitid() also returns 0 when the child has not ended; si_pid then stays 0,
    // which tells the two cases apart.
    return waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

int SimulatorProcess::waitForExit(int timeoutMs)
{
    if (m_pid <= 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The check comes before the deadline test, so even a time-out of 0 collects a child that has
    // already ended.
    do {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return exitStatusOf(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < deadline);
    return -1;
}

} // namespace zutest
