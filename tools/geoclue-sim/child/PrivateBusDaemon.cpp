#include "child/PrivateBusDaemon.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child/ChildSignals.h"

namespace geosim {

namespace {
constexpr int startTimeoutMs = 10000;

// A system-type daemon started without privileges says so on every start
// ("Failed to set fd limit to 65536: Operation not permitted"); a private bus
// needs no more descriptors than the user has, so nobody can act on it.
bool isStartupNoise(const std::string &line)
{
    return line.find("Failed to set fd limit to ") != std::string::npos;
}

// Copies the daemon's stderr (read from `fd`) to ours, line by line, without
// its start-up noise. Runs in a process of its own that ends when the daemon
// has closed the pipe, so that its last words are not lost.
[[noreturn]] void filterStderr(int fd)
{
    std::string pending;
    char buffer[1024];
    ssize_t n = 0;
    while ((n = read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t end = 0;
        while ((end = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, end + 1);
            pending.erase(0, end + 1);
            if (!isStartupNoise(line)) [[maybe_unused]]
                const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
        }
    }
    if (!pending.empty() && !isStartupNoise(pending)) [[maybe_unused]]
        const ssize_t written = write(STDERR_FILENO, pending.data(), pending.size());
    _exit(0);
}

// Starts the stderr filter and returns the descriptor the daemon should
// write its stderr to (-1: none, the daemon then writes to ours directly).
// The filter is a grandchild, handed to init at once, so that nobody has to
// reap it and no SIGCHLD of it reaches the simulator's child handling.
int startStderrFilter()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) < 0)
        return -1;
    const pid_t intermediate = fork();
    if (intermediate == 0) {
        if (fork() != 0)
            _exit(0);
        close(fds[1]);
        ChildSignals::restoreInChild();
        std::signal(SIGINT, SIG_IGN); // Ctrl-C ends the daemon, and the filter after it
        const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (devNull >= 0) {
            dup2(devNull, STDIN_FILENO);
            dup2(devNull, STDOUT_FILENO); // holds no reader's pipe open
        }
        filterStderr(fds[0]);
    }
    close(fds[0]);
    if (intermediate < 0) {
        close(fds[1]);
        return -1;
    }
    waitpid(intermediate, nullptr, 0);
    return fds[1];
}

// Waits for `pid` at most `timeoutMs`; true when it was reaped.
bool reapWithin(pid_t pid, int timeoutMs)
{
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return true;
        usleep(10000);
    }
    return false;
}
} // namespace

bool PrivateBusDaemon::writeConfig(std::string &error) const
{
    const bool session = m_kind == Kind::Session;
    std::ofstream config(m_directory + "/bus.conf");
    config << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig>\n"
              "  <type>"
           << (session ? "session" : "system")
           << "</type>\n"
              "  <listen>unix:path="
           << m_directory << (session ? "/session_bus_socket" : "/system_bus_socket")
           << "</listen>\n"
              "  <auth>EXTERNAL</auth>\n"
           << (session ? "  <standard_session_servicedirs/>\n" : "")
           << "  <policy context=\"default\">\n"
              "    <allow user=\"*\"/>\n"
              "    <allow own=\"*\"/>\n"
              "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
              "    <allow receive_sender=\"*\"/>\n"
              "    <allow eavesdrop=\"true\"/>\n"
              "  </policy>\n"
              "  <limit name=\"max_replies_per_connection\">100000</limit>\n"
              "  <limit name=\"max_incoming_bytes\">1000000000</limit>\n"
              "  <limit name=\"max_outgoing_bytes\">1000000000</limit>\n"
              "</busconfig>\n";
    config.close();
    if (!config) {
        error = "cannot write the private bus configuration in " + m_directory;
        return false;
    }
    return true;
}

bool PrivateBusDaemon::readAddress(int fd, std::string &error)
{
    std::string text;
    char buffer[512];
    while (text.find('\n') == std::string::npos) {
        pollfd waitFor{fd, POLLIN, 0};
        const int ready = poll(&waitFor, 1, startTimeoutMs);
        if (ready <= 0) {
            error = ready == 0 ? "dbus-daemon gave no address within 10 s"
                               : std::string("poll: ") + std::strerror(errno);
            return false;
        }
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            error = "dbus-daemon ended before giving its address";
            return false;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    m_address = text.substr(0, text.find('\n'));
    return true;
}

bool PrivateBusDaemon::start(std::string &error, const Environment &environment)
{
    char pattern[] = "/tmp/zu-geoclue-sim-XXXXXX";
    if (!mkdtemp(pattern)) {
        error = std::string("cannot make a temporary directory: ") + std::strerror(errno);
        return false;
    }
    m_directory = pattern;
    if (!writeConfig(error)) {
        stop();
        return false;
    }
    // Before the address pipe, which the filter must not hold open.
    const int daemonStderr = startStderrFilter();
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) < 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        if (daemonStderr >= 0)
            close(daemonStderr);
        stop();
        return false;
    }
    const pid_t parent = getpid();
    const std::string configArg = "--config-file=" + m_directory + "/bus.conf";
    const std::string addressArg = "--print-address=" + std::to_string(pipeFds[1]);
    m_pid = fork();
    if (m_pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(1);
        ChildSignals::restoreInChild();
        fcntl(pipeFds[1], F_SETFD, 0); // the daemon writes its address here
        if (daemonStderr >= 0)
            dup2(daemonStderr, STDERR_FILENO);
        for (const auto &[name, value] : environment)
            setenv(name.c_str(), value.c_str(), 1);
        execlp("dbus-daemon", "dbus-daemon", "--nofork", "--nosyslog", configArg.c_str(),
               addressArg.c_str(), static_cast<char *>(nullptr));
        std::fprintf(stderr, "zu-geoclue-sim: cannot run dbus-daemon: %s\n", std::strerror(errno));
        _exit(127);
    }
    close(pipeFds[1]);
    if (daemonStderr >= 0)
        close(daemonStderr); // the daemon holds the write end now
    if (m_pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        close(pipeFds[0]);
        stop();
        return false;
    }
    const bool ok = readAddress(pipeFds[0], error);
    close(pipeFds[0]);
    if (!ok)
        stop();
    return ok;
}

void PrivateBusDaemon::stop()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        if (!reapWithin(m_pid, 2000)) {
            ::kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }
    if (!m_directory.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_directory, ignored);
        m_directory.clear();
    }
}

} // namespace geosim
