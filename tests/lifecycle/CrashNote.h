#pragma once

#include <cstdint>

// What the run says when it dies inside a sequence (a crash, an abort, the
// watchdog): which sequence, and the one command that replays it. The text is
// made before each sequence, so that the signal handler only writes it out.
class CrashNote
{
public:
    // Handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT and SIGALRM;
    // `program` is the command that replays.
    static void install(const char *program);
    // The sequence now running; the watchdog fires if it is still running after `watchdogSeconds`.
    static void enter(int index, uint64_t seed, unsigned watchdogSeconds);
    static void leave();
};
