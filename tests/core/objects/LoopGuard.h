#pragma once

#include <zu/core/ZEventLoop.h>
#include <zu/core/ZTimer.h>

// Runs `loop` until something quits it, or fails the run with -1 after `limitMs`,
// so that a test waiting for an event that never comes fails instead of hanging.
inline int execBounded(ZEventLoop &loop, int limitMs = 5000)
{
    ZTimer watchdog;
    watchdog.setSingleShot(true);
    ZObject::connect(&watchdog, &ZTimer::timeout, &watchdog, [&loop] { loop.exit(-1); });
    watchdog.start(limitMs);
    return loop.exec();
}
