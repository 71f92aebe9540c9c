#pragma once

#include <zu/core/ZEventDispatcher.h>

#include <chrono>
#include <functional>

// Runs the thread's event loop until `done` holds or `timeoutMs` has passed.
inline bool runLoopUntil(const std::function<bool()> &done, int timeoutMs = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        ZEventDispatcher::instance()->processEvents(20);
    }
    return true;
}

// Runs the loop for `ms` milliseconds (to show that something does not happen).
inline void runLoopFor(int ms)
{
    runLoopUntil([] { return false; }, ms);
}
