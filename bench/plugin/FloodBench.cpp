// Drives one consumer program (zu-position --follow, zu-bench-consumer, or
// either under valgrind) through a flood of fixes and watches it from
// outside: the fixes go through the simulator's control interface, at most
// WINDOW ahead of the lines the consumer has printed. Run under the simulator:
//
//   zu-geoclue-sim --private --exec zu-bench-flood WINDOW FROM TO -- PROGRAM ARGS...
//
// Between the FROM-th and the TO-th line it reads the consumer's CPU time
// (/proc/PID/schedstat, nanoseconds); it keeps flooding until the consumer
// ends by itself. Prints "lines=N cpu_us_per_position=... status=S".
#include "FixPublisher.h"
#include "SpawnedProgram.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 6 || std::strcmp(argv[4], "--") != 0) {
        std::fprintf(stderr, "usage: zu-bench-flood WINDOW FROM TO -- PROGRAM ARGS...\n");
        return 2;
    }
    const auto window = static_cast<unsigned>(std::atoi(argv[1]));
    const unsigned long from = std::strtoul(argv[2], nullptr, 10);
    const unsigned long to = std::strtoul(argv[3], nullptr, 10);
    int out = -1;
    const pid_t child = spawnWithStdout(argv + 5, out);
    if (child < 0)
        return 1;
    FixPublisher::Counter lines;
    FixPublisher publisher(lines, window);
    if (!publisher.start())
        return 1;
    unsigned long seen = 0;
    long long fromNs = -1, toNs = -1;
    char buffer[65536];
    for (;;) {
        // Slow consumers (valgrind) are slow; a silent minute is a hang.
        pollfd wait{out, POLLIN, 0};
        if (poll(&wait, 1, 60000) <= 0) {
            std::fprintf(stderr, "zu-bench-flood: no output for 60 s after %lu lines\n", seen);
            kill(child, SIGKILL);
            break;
        }
        const ssize_t n = read(out, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] != '\n')
                continue;
            ++seen;
            lines.add();
            if (seen == from)
                fromNs = cpuNsOf(child);
            if (seen == to)
                toNs = cpuNsOf(child);
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    publisher.stop();
    close(out);
    const double cpuUs =
        fromNs >= 0 && toNs > fromNs && to > from
            ? static_cast<double>(toNs - fromNs) * 1e-3 / static_cast<double>(to - from)
            : 0.0;
    std::printf("lines=%lu cpu_us_per_position=%.2f status=%d\n", seen, cpuUs,
                WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
