#include "CrashNote.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Written by enter() on the loop's thread, read by the signal handler.
char note[512];
volatile sig_atomic_t noteLength = 0;
const char *replayProgram = "lifecycle_test";

void onFatalSignal(int signal)
{
    if (signal == SIGALRM) {
        static const char hung[] = "lifecycle: the watchdog fired: the sequence hangs\n";
        [[maybe_unused]] const ssize_t w = write(STDERR_FILENO, hung, sizeof hung - 1);
    }
    if (noteLength > 0) {
        [[maybe_unused]] const ssize_t w =
            write(STDERR_FILENO, note, static_cast<std::size_t>(noteLength));
    }
    // The default action: the core dump or the status that tells what happened.
    const int resent = signal == SIGALRM ? SIGABRT : signal;
    std::signal(resent, SIG_DFL);
    std::raise(resent);
}

} // namespace

void CrashNote::install(const char *program)
{
    replayProgram = program;
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGALRM}) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = onFatalSignal;
        action.sa_flags = SA_RESETHAND;
        sigaction(signal, &action, nullptr);
    }
}

void CrashNote::enter(int index, uint64_t seed, unsigned watchdogSeconds)
{
    noteLength = 0;
    const int n = std::snprintf(note, sizeof note,
                                "lifecycle: died in sequence %d, seed %llu; replay with: "
                                "%s --seed %llu --sequences 1\n",
                                index, static_cast<unsigned long long>(seed), replayProgram,
                                static_cast<unsigned long long>(seed));
    noteLength = n > 0 ? std::min<int>(n, sizeof note - 1) : 0;
    alarm(watchdogSeconds);
}

void CrashNote::leave()
{
    alarm(0);
    noteLength = 0;
}
