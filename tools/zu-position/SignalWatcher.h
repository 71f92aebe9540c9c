#pragma once

#include <functional>
#include <memory>

class ZObject;
class ZSocketNotifier;

// Turns SIGINT and SIGTERM into a call on the event loop: the handler only
// writes one byte to a pipe, which a socket notifier watches, so no work is
// ever done inside the signal handler. One watcher per process.
class SignalWatcher
{
public:
    using Handler = std::function<void(int signal)>;

    SignalWatcher();
    ~SignalWatcher(); // restores the default dispositions and closes the pipe
    SignalWatcher(const SignalWatcher &) = delete;
    SignalWatcher &operator=(const SignalWatcher &) = delete;

    // False (with the reason in errno) when the pipe or the handlers could not be set up.
    bool start(ZObject *context, Handler handler);

private:
    void drain();

    int m_readFd = -1;
    int m_writeFd = -1;
    Handler m_handler;
    std::unique_ptr<ZSocketNotifier> m_notifier;
};
