/*
 * Saves the signal mask that blocking replaces, so that a forked child can put it back;
 * blockForEventLoop() has to run first.
 */
#include "child/ChildSignals.h"

#include <cerrno>
#include <initializer_list>

namespace geosim {

sigset_t ChildSignals::s_original;

int ChildSignals::blockForEventLoop()
{
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGHUP);
    sigaddset(&blocked, SIGCHLD);
    return sigprocmask(SIG_BLOCK, &blocked, &s_original) < 0 ? -errno : 0;
}

void ChildSignals::restoreInChild()
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGPIPE})
        std::signal(signal, SIG_DFL);
    // Comes after the handlers, so that a signal let through here meets the default action.
    sigprocmask(SIG_SETMASK, &s_original, nullptr);
}

} // namespace geosim
