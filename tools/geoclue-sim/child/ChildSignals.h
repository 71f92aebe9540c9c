#pragma once

#include <csignal>

namespace geosim {

// The simulator blocks SIGINT, SIGTERM, SIGHUP and SIGCHLD to receive them through its
// event loop; the processes it starts must not inherit that mask.
class ChildSignals
{
public:
    // Blocks the signals and remembers the mask they replaced.
    static int blockForEventLoop();
    // In a forked child before exec: the original mask and default handlers.
    static void restoreInChild();

private:
    static sigset_t s_original;
};

} // namespace geosim
