/*
 * Runs one child process and ends it. m_pid is above zero while there is a child to reap, so
 * whoever reaps it elsewhere has to call forget(); otherwise terminate(), which the destructor
 * calls too, would signal a pid that may have been reused.
 */
#include "child/ChildCommand.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child/ChildSignals.h"

namespace geosim {

pid_t ChildCommand::start(const std::vector<std::string> &command, const std::string &busAddress,
                          const std::string &sessionAddress, const std::string &dataHome,
                          std::string &error)
{
    std::vector<char *> argv;
    argv.reserve(command.size() + 1);
    for (const std::string &arg : command)
        argv.push_back(const_cast<char *>(arg.c_str()));
    // execvp() needs the closing null; the other pointers borrow from `command`, which must not be
    // empty.
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The death signal covers only a parent that dies after prctl(); had it died earlier, the
        // parent pid would have changed already.
        if (getppid() != parent)
            _exit(1);
        ChildSignals::restoreInChild();
        if (!busAddress.empty())
            setenv("DBUS_SYSTEM_BUS_ADDRESS", busAddress.c_str(), 1);
        if (!sessionAddress.empty())
            setenv("DBUS_SESSION_BUS_ADDRESS", sessionAddress.c_str(), 1);
        if (!dataHome.empty())
            setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        execvp(argv[0], argv.data());
        std::fprintf(stderr, "zu-geoclue-sim: cannot run %s: %s\n", argv[0], std::strerror(errno));
        _exit(127);
    }
    if (m_pid < 0)
        error = std::string("fork: ") + std::strerror(errno);
    return m_pid;
}

void ChildCommand::terminate()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    // Up to 300 checks, 10 ms apart, before SIGKILL.
    for (int waited = 0; waited < 3000; waited += 10) {
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        usleep(10000);
    }
    ::kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

int ChildCommand::exitStatus(int waitStatus)
{
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    // A child ended by SIGTERM (15) gives 143.
    if (WIFSIGNALED(waitStatus))
        return 128 + WTERMSIG(waitStatus);
    return 1;
}

} // namespace geosim
