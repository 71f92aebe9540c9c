#pragma once

#include <zu/core/ZEventDispatcher.h>

#include <algorithm>
#include <chrono>
#include <functional>

// Runs the thread's event loop until `done` holds; false when `timeoutMs`
// passes first. Each round waits at most 20 ms and never past the deadline.
inline bool runLoopUntil(const std::function<bool()> &done, int timeoutMs = 5000)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        ZEventDispatcher::instance()->processEvents(
            static_cast<int>(std::min<long long>(left.count(), 20)));
    }
    return true;
}

// Runs the loop for `ms` milliseconds (to show that something does not happen).
inline void runLoopFor(int ms)
{
    runLoopUntil([] { return false; }, ms);
}
