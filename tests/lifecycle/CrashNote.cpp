/*
 * Leaves a line on stderr that tells how to replay a test sequence that crashed or hung. The text
 * is formatted when a sequence is entered, so the signal handler only has to write out a finished
 * buffer. An alarm started at the same time turns a hang into a signal, and leaving the sequence
 * cancels both. The handlers must be installed first, or a signal finds nothing to print the note.
 */
#include "CrashNote.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <unistd.h>

namespace {

// Written by enter() on the loop's thread, read by the signal handler.
char note[512];
// 0 means that there is no note to print; the type lets the handler read it whole at any moment.
volatile sig_atomic_t noteLength = 0;
const char *replayProgram = "lifecycle_test";

constexpr int handledSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGALRM};
// What was there before (a sanitizer's reporter, or the default), run after the note.
struct sigaction previous[sizeof handledSignals / sizeof handledSignals[0]];

void onFatalSignal(int signal, siginfo_t *info, void *context)
{
    if (signal == SIGALRM) {
        static const char hung[] = "lifecycle: the watchdog fired: the sequence hangs\n";
        [[maybe_unused]] const ssize_t w = write(STDERR_FILENO, hung, sizeof hung - 1);
    }
    if (noteLength > 0) {
        [[maybe_unused]] const ssize_t w =
            write(STDERR_FILENO, note, static_cast<std::size_t>(noteLength));
    }
    if (signal == SIGALRM) {
        // A hang ends as an abort with the default action, past any SIGABRT handler, including
        // this one.
        std::signal(SIGABRT, SIG_DFL);
        std::raise(SIGABRT);
        return;
    }
    for (std::size_t i = 0; i < std::size(handledSignals); ++i) {
        if (handledSignals[i] != signal)
            continue;
        const struct sigaction &before = previous[i];
        // The flag tells which of the two handler forms was stored, and so how it has to be
        // called.
        if ((before.sa_flags & SA_SIGINFO) && before.sa_sigaction) {
            before.sa_sigaction(signal, info, context);
            return;
        }
        if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
            before.sa_handler(signal);
            return;
        }
    }
    // The default action: the core dump or the status that tells what happened.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void CrashNote::install(const char *program)
{
    // Only the pointer is kept, so the string has to outlive every later `enter()`.
    replayProgram = program;
    for (std::size_t i = 0; i < std::size(handledSignals); ++i) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_sigaction = onFatalSignal;
        // With the handler reset on entry, a second fault of the same kind inside it gets the
        // default action instead of recursing.
        action.sa_flags = SA_SIGINFO | SA_RESETHAND;
        sigaction(handledSignals[i], &action, &previous[i]);
    }
}

void CrashNote::enter(int index, uint64_t seed, unsigned watchdogSeconds)
{
    // Hides the buffer while it is rewritten, so a signal in between prints no half-made note.
    noteLength = 0;
    const int n = std::snprintf(note, sizeof note,
                                "lifecycle: died in sequence %d, seed %llu; replay with: "
                                "%s --seed %llu --sequences 1\n",
                                index, static_cast<unsigned long long>(seed), replayProgram,
                                static_cast<unsigned long long>(seed));
    // `snprintf` returns the length it wanted, not what fitted: 600 becomes 511 here, and a
    // failure (negative) becomes no note.
    noteLength = n > 0 ? std::min<int>(n, sizeof note - 1) : 0;
    alarm(watchdogSeconds);
}

void CrashNote::leave()
{
    alarm(0);
    noteLength = 0;
}
