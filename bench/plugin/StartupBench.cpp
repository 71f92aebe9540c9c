// Start-up as a user sees it: from fork and exec of a program to the first
// line on its standard output, each sample a fresh process. Run under a
// simulator that holds a current fix:
//
//   zu-geoclue-sim --private --position LAT,LON --period 86400000
//       --exec zu-bench-startup SAMPLES -- PROGRAM ARGS...
//
// Prints "startup_us median=... min=... max=..." over the samples.
#include "BenchClock.h"
#include "SpawnedProgram.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
// Microseconds to the first newline, or -1 when none came within 10 s.
int64_t sample(char **argv)
{
    int out = -1;
    const int64_t startNs = monotonicNs();
    const pid_t pid = spawnWithStdout(argv, out);
    if (pid < 0)
        return -1;
    int64_t firstNs = -1;
    char buffer[4096];
    for (;;) {
        pollfd wait{out, POLLIN, 0};
        if (poll(&wait, 1, 10000) <= 0)
            break;
        const ssize_t n = read(out, buffer, sizeof buffer);
        if (n <= 0)
            break;
        if (std::memchr(buffer, '\n', static_cast<size_t>(n))) {
            firstNs = monotonicNs();
            break;
        }
    }
    close(out);
    if (firstNs < 0)
        kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return firstNs < 0 ? -1 : (firstNs - startNs) / 1000;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc < 4 || std::strcmp(argv[2], "--") != 0) {
        std::fprintf(stderr, "usage: zu-bench-startup SAMPLES -- PROGRAM ARGS...\n");
        return 2;
    }
    const int samples = std::atoi(argv[1]);
    std::vector<int64_t> us;
    for (int i = 0; i < samples; ++i) {
        const int64_t t = sample(argv + 3);
        if (t < 0) {
            std::fprintf(stderr, "zu-bench-startup: no first line from %s\n", argv[3]);
            return 1;
        }
        us.push_back(t);
    }
    std::sort(us.begin(), us.end());
    std::printf("startup_us median=%lld min=%lld max=%lld\n",
                static_cast<long long>(us[us.size() / 2]), static_cast<long long>(us.front()),
                static_cast<long long>(us.back()));
    return 0;
}
