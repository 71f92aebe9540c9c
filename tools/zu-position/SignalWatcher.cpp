#include "SignalWatcher.h"

#include <zu/core/ZQuitRequest.h>
#include <zu/core/ZSocketNotifier.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The write end of the pipe, for the signal handler; -1 while none is set up.
volatile sig_atomic_t signalPipe = -1;

// The signals that would end the program by default and that someone sends to
// end it (SIGHUP: the terminal went away; SIGXCPU: the CPU time limit): each
// ends it as SIGTERM does, with a GPX document closed. Left to their default:
// the signals of a fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS,
// SIGTRAP), where no work may be trusted; SIGXFSZ, after which nothing more
// can be written; the real-time signals. SIGPIPE is ignored by the program.
constexpr int watchedSignals[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
                                  SIGALRM, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGXCPU};

extern "C" void onSignal(int signal)
{
    const int fd = signalPipe;
    if (fd < 0)
        return;
    // The program is quitting from now on: a synchronous call that blocks
    // while this arrives gives up, and the loop comes to the pipe at once.
    ZQuitRequest::request();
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
        for (const int signal : watchedSignals)
            installHandler(signal, SIG_DFL);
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
    // Made here, not in the handler: the handler may only signal it.
    ZQuitRequest::fd();
    signalPipe = m_writeFd;
    for (const int signal : watchedSignals) {
        if (!installHandler(signal, onSignal))
            return false;
    }
    return true;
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
