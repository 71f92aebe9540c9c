/*
 * Runs a dbus-daemon as a child process and learns its address from the first line the child
 * prints into a pipe. If that line does not come, the address stays empty. Killing the child also
 * reaps it and sets the pid back to -1, so a later kill or pause, or the destructor, does nothing
 * more.
 */
#include "OwnBusDaemon.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

OwnBusDaemon::OwnBusDaemon(const char *configFile)
{
    const std::string configOption = std::string("--config-file=") + configFile;
    int out[2];
    if (pipe2(out, O_CLOEXEC) < 0)
        return;
    m_pid = fork();
    if (m_pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        execlp("dbus-daemon", "dbus-daemon", configOption.c_str(), "--nofork",
               "--print-address=1", static_cast<char *>(nullptr));
        _exit(127);
    }
    // With this copy of the write end closed, a child that exits early, as with 127 after a failed
    // exec, ends the read at once instead of using up the 5 s wait.
    close(out[1]);
    std::string text;
    while (m_pid > 0 && text.find('\n') == std::string::npos) {
        pollfd fd{out[0], POLLIN, 0};
        if (poll(&fd, 1, 5000) <= 0)
            break;
        char buffer[256];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    const std::size_t end = text.find('\n');
    if (end != std::string::npos)
        m_address = text.substr(0, end);
}

OwnBusDaemon::~OwnBusDaemon()
{
    kill();
}

void OwnBusDaemon::kill()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

void OwnBusDaemon::pause()
{
    if (m_pid > 0)
        ::kill(m_pid, SIGSTOP);
}
