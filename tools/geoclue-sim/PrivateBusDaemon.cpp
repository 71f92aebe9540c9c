/*
 * Runs a dbus-daemon as a child process on a socket in a temporary directory. start() makes the
 * directory, writes the configuration into it, forks, and learns the bus address through a pipe
 * whose write end the daemon inherits. m_directory and m_pid record what exists so far, so a step
 * that fails after the directory is made calls stop() to undo just that much.
 */
#include "PrivateBusDaemon.h"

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

#include "ChildSignals.h"

namespace geosim {

namespace {
constexpr int startTimeoutMs = 10000;

// Waits for `pid` at most `timeoutMs`; true when it was reaped.
bool reapWithin(pid_t pid, int timeoutMs)
{
    // Polls every 10 ms because waitpid has no timeout of its own.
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
    std::ofstream config(m_directory + "/bus.conf");
    config << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig>\n"
              "  <type>system</type>\n"
              "  <listen>unix:path="
           << m_directory
           << "/system_bus_socket</listen>\n"
              "  <auth>EXTERNAL</auth>\n"
              "  <policy context=\"default\">\n"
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
    // Closing flushes the buffered text, so the check below also catches a write that fails only
    // now, such as on a full disk.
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
    // The pipe may deliver the address in pieces; they are collected until the newline that ends
    // it.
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

bool PrivateBusDaemon::start(std::string &error)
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
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) < 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        stop();
        return false;
    }
    const pid_t parent = getpid();
    const std::string configArg = "--config-file=" + m_directory + "/bus.conf";
    const std::string addressArg = "--print-address=" + std::to_string(pipeFds[1]);
    m_pid = fork();
    if (m_pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers only a parent that dies after prctl. If it died between fork and
        // prctl, the child already has another parent, and this comparison notices.
        if (getppid() != parent)
            _exit(1);
        ChildSignals::restoreInChild();
        // Clears the close-on-exec flag set by pipe2, so the descriptor named in addressArg
        // survives execlp.
        fcntl(pipeFds[1], F_SETFD, 0); // the daemon writes its address here
        execlp("dbus-daemon", "dbus-daemon", "--nofork", "--nosyslog", configArg.c_str(),
               addressArg.c_str(), static_cast<char *>(nullptr));
        std::fprintf(stderr, "zu-geoclue-sim: cannot run dbus-daemon: %s\n", std::strerror(errno));
        _exit(127);
    }
    // With the parent's copy closed, a child that exits early ends the pipe, and readAddress fails
    // at once instead of waiting out its timeout.
    close(pipeFds[1]);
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
        // SIGTERM gets about two seconds; after SIGKILL the wait can block, since that signal
        // cannot be ignored.
        if (!reapWithin(m_pid, 2000)) {
            ::kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        // Together with the cleared directory name, this makes a second stop(), such as the
        // destructor's after a failed start, do nothing.
        m_pid = -1;
    }
    if (!m_directory.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_directory, ignored);
        m_directory.clear();
    }
}

} // namespace geosim
