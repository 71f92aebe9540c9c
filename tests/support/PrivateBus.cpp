/*
 * Starts a dbus-daemon as a child process on a socket in a fresh temporary directory, and ends it
 * again. The constructor makes the directory, forks the daemon and blocks until the daemon writes
 * its address into a pipe; that line is both the sign of readiness and the value of m_address.
 * When a step fails, the address stays empty, and isRunning() then reports false. The destructor
 * stops the daemon before it removes the directory that holds the socket.
 */
#include "PrivateBus.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zutest {

namespace {
constexpr int startTimeoutMs = 10000;

// The first line the daemon writes to `fd`, waiting at most `timeoutMs`.
std::string readLine(int fd, int timeoutMs)
{
    std::string text;
    char buffer[256];
    while (text.find('\n') == std::string::npos) {
        pollfd waitFor{fd, POLLIN, 0};
        if (poll(&waitFor, 1, timeoutMs) <= 0)
            return {};
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // End of file counts as failure too: a daemon that exits before it has written a full line
        // gives an empty address.
        if (n <= 0)
            return {};
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text.substr(0, text.find('\n'));
}
} // namespace

PrivateBus::PrivateBus(const std::string &configFile)
{
    char pattern[] = "/tmp/zu-test-pbus-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::fprintf(stderr, "PrivateBus: mkdtemp: %s\n", std::strerror(errno));
        return;
    }
    m_directory = pattern;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) < 0)
        return;
    const std::string config =
        "--config-file=" + (configFile.empty() ? std::string(ZU_TEST_BUS_CONFIG) : configFile);
    const std::string listen = "--address=unix:path=" + m_directory + "/system_bus_socket";
    const std::string print = "--print-address=" + std::to_string(pipeFds[1]);
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
        // The daemon must not outlive a test process that crashes or is killed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent can die between fork() and prctl(), and then no death signal would ever come;
        // a changed parent id reveals that case.
        if (getppid() != parent)
            _exit(1);
        // The pipe was opened close-on-exec. Clearing the flag on the child's write end keeps the
        // descriptor number given in --print-address valid after the exec.
        fcntl(pipeFds[1], F_SETFD, 0);
        execlp("dbus-daemon", "dbus-daemon", "--nofork", "--nosyslog", config.c_str(),
               listen.c_str(), print.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    // While the parent held its own write end open, readLine() would never see end of file from a
    // daemon that died.
    close(pipeFds[1]);
    if (m_pid > 0)
        m_address = readLine(pipeFds[0], startTimeoutMs);
    close(pipeFds[0]);
    if (m_address.empty()) {
        std::fprintf(stderr, "PrivateBus: dbus-daemon did not come up\n");
        kill(SIGKILL);
    }
}

PrivateBus::~PrivateBus()
{
    kill(SIGTERM);
    if (!m_directory.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_directory, ignored);
    }
}

bool PrivateBus::isRunning() const
{
    if (m_pid <= 0 || m_address.empty())
        return false;
    return waitpid(m_pid, nullptr, WNOHANG) == 0;
}

void PrivateBus::exportAsSystemBus() const
{
    setenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.c_str(), 1);
}

void PrivateBus::kill(int signal)
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, signal);
    for (int waited = 0; waited < 5000; waited += 5) {
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        usleep(5000);
    }
    ::kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

} // namespace zutest
