#include "SignalWatcher.h"

#include <zu/core/ZSocketNotifier.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The write end of the pipe, for the signal handler; -1 while none is set up.
volatile sig_atomic_t signalPipe = -1;

extern "C" void onSignal(int signal)
{
    const int fd = signalPipe;
    if (fd < 0)
        return;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
}

bool installHandler(int signal, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(signal, &action, nullptr) == 0;
}

} // namespace

SignalWatcher::SignalWatcher() = default;

SignalWatcher::~SignalWatcher()
{
    if (m_writeFd >= 0) {
        installHandler(SIGINT, SIG_DFL);
        installHandler(SIGTERM, SIG_DFL);
        signalPipe = -1;
    }
    m_notifier.reset();
    if (m_readFd >= 0)
        ::close(m_readFd);
    if (m_writeFd >= 0)
        ::close(m_writeFd);
}

bool SignalWatcher::start(ZObject *context, Handler handler)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    m_readFd = fds[0];
    m_writeFd = fds[1];
    m_handler = std::move(handler);
    m_notifier = std::make_unique<ZSocketNotifier>(m_readFd, ZSocketNotifier::Read);
    ZObject::connect(m_notifier.get(), &ZSocketNotifier::activated, context, [this] { drain(); });
    signalPipe = m_writeFd;
    return installHandler(SIGINT, onSignal) && installHandler(SIGTERM, onSignal);
}

void SignalWatcher::drain()
{
    unsigned char bytes[16];
    ssize_t count = 0;
    while ((count = ::read(m_readFd, bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i)
            m_handler(bytes[i]);
    }
}
