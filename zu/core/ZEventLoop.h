#pragma once

// A loop over the thread's dispatcher, for exec() and nested waits. Owns
// nothing; made on the stack. Thread: the one that runs it.
#include <zu/core/ZExport.h>

// Runs the thread's dispatcher until quit() or exit(); loops may nest.
class ZU_CORE_EXPORT ZEventLoop
{
public:
    ZEventLoop() = default;
    ZEventLoop(const ZEventLoop &) = delete;
    ZEventLoop &operator=(const ZEventLoop &) = delete;

    // Returns the code given to exit(), or -1 when the dispatcher can no longer
    // wait for events (ZEventDispatcher::pollError).
    int exec();
    void quit() { exit(0); }
    // Ends exec() after the event being delivered; what is still queued stays
    // queued for whichever loop runs next.
    void exit(int returnCode);
    bool isRunning() const { return m_running; }

private:
    bool m_running = false;
    bool m_exitRequested = false;
    int m_returnCode = 0;
};
