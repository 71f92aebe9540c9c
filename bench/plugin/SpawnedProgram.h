#pragma once

#include <sys/types.h>

// Starts argv[0] (searched on PATH) with argv, its standard output on a pipe
// whose reading end goes to `out`; the child's pid, or -1 when no pipe could
// be made. The benchmarks that watch a program from outside read its lines
// there.
pid_t spawnWithStdout(char *const argv[], int &out);

// Time on the CPU of `pid` (its main thread) in nanoseconds, the first field
// of /proc/PID/schedstat; -1 when it is gone.
long long cpuNsOf(pid_t pid);
