#pragma once

/// \file
/// A loop over the thread's dispatcher, for exec() and nested waits. Owns
/// nothing; made on the stack. Thread: the one that runs it.
#include <zu/core/ZExport.h>

/// Runs the thread's dispatcher until quit() or exit(); loops may nest (a loop
/// run from inside a handler serves the same events). Made on the stack by the
/// thread that runs it; owns nothing.
class ZU_CORE_EXPORT ZEventLoop
{
public:
    /// A loop that is not running.
    ZEventLoop() = default;
    ZEventLoop(const ZEventLoop &) = delete;
    ZEventLoop &operator=(const ZEventLoop &) = delete;

    /// Returns the code given to exit(), or -1 when the dispatcher can no longer
    /// wait for events (ZEventDispatcher::pollError).
    int exec();
    /// exit(0).
    void quit() { exit(0); }
    /// Ends exec() after the event being delivered; what is still queued stays
    /// queued for whichever loop runs next.
    void exit(int returnCode);
    /// Whether exec() is running.
    bool isRunning() const { return m_running; }

private:
    bool m_running = false;
    bool m_exitRequested = false;
    int m_returnCode = 0;
};
