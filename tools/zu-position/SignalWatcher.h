#pragma once

#include <functional>
#include <memory>

class ZObject;
class ZSocketNotifier;

// Turns SIGINT, SIGTERM, SIGHUP and the other signals that end a program by
// default and are sent to end it (the list in SignalWatcher.cpp) into a call
// on the event loop: the handler
// only makes the framework's quit request (so that no synchronous call holds
// the program) and writes one byte to a pipe, which a socket notifier watches;
// no other work is done inside the signal handler. One watcher per process.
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
