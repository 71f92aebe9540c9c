#include <zu/core/ZEventLoop.h>

#include <zu/core/ZEventDispatcher.h>

int ZEventLoop::exec()
{
    if (m_running)
        return -1; // this loop runs already, further up the stack
    m_running = true;
    m_exitRequested = false;
    m_returnCode = 0;
    ZEventDispatcher *dispatcher = ZEventDispatcher::instance();
    while (!m_exitRequested) {
        dispatcher->processEvents(-1);
        if (dispatcher->pollError() != 0) {
            m_returnCode = -1; // it cannot wait any more: ending beats spinning
            break;
        }
    }
    m_running = false;
    return m_returnCode;
}

void ZEventLoop::exit(int returnCode)
{
    if (!m_running)
        return;
    m_returnCode = returnCode;
    m_exitRequested = true;
    ZEventDispatcher::instance()->interrupt();
}
