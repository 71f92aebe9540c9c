// Positions per second of many consumer processes at once under one
// simulator: COPIES copies of a program that prints a line per position
// (zu-bench-consumer, zu-position --follow), one flood of fixes for all of
// them, at most WINDOW fixes ahead of the slowest share. Run under the
// simulator:
//
//   zu-geoclue-sim --private --exec zu-bench-processes COPIES POSITIONS WINDOW -- PROGRAM ARGS...
//
// Every fix is a position for each copy; the lines are counted over all of
// them. After every copy has printed a line and 200 more lines have come, it
// times POSITIONS lines and prints "positions_per_s=... cpu_us_per_position=...
// processes=N bus_daemon_cpu=...", the CPU time being the copies' own
// (/proc/PID/schedstat), summed, and the last the bus daemon's share of one
// core over the same time. The copies are killed at the end.
#include "BenchClock.h"
#include "BusDaemonCpu.h"
#include "FixPublisher.h"
#include "SpawnedProgram.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr unsigned long warmUp = 200;

struct Copy
{
    pid_t pid = -1;
    int out = -1;
    unsigned long lines = 0;
};

long long cpuOfAll(const std::vector<Copy> &copies)
{
    long long sum = 0;
    for (const Copy &copy : copies)
        sum += cpuNsOf(copy.pid);
    return sum;
}

void endAll(std::vector<Copy> &copies)
{
    for (Copy &copy : copies) {
        if (copy.pid > 0)
            kill(copy.pid, SIGKILL);
    }
    for (Copy &copy : copies) {
        if (copy.pid > 0)
            waitpid(copy.pid, nullptr, 0);
        if (copy.out >= 0)
            close(copy.out);
    }
}
} // namespace

int main(int argc, char **argv)
{
    if (argc < 6 || std::strcmp(argv[4], "--") != 0) {
        std::fprintf(stderr,
                     "usage: zu-bench-processes COPIES POSITIONS WINDOW -- PROGRAM ARGS...\n");
        return 2;
    }
    const int count = std::atoi(argv[1]);
    const unsigned long positions = std::strtoul(argv[2], nullptr, 10);
    const auto window = static_cast<unsigned>(std::atoi(argv[3]));
    if (count < 1 || positions == 0 || window == 0) {
        std::fprintf(stderr, "zu-bench-processes: COPIES, POSITIONS and WINDOW must be positive\n");
        return 2;
    }
    std::vector<Copy> copies(static_cast<std::size_t>(count));
    for (Copy &copy : copies) {
        copy.pid = spawnWithStdout(argv + 5, copy.out);
        if (copy.pid < 0) {
            std::perror("zu-bench-processes: spawn");
            endAll(copies);
            return 1;
        }
    }
    FixPublisher::Counter lines;
    FixPublisher publisher(lines, window, static_cast<unsigned>(count));
    if (!publisher.start()) {
        endAll(copies);
        return 1;
    }
    BusDaemonCpu daemon;
    double daemonShare = -1;
    std::vector<pollfd> waits;
    for (const Copy &copy : copies)
        waits.push_back(pollfd{copy.out, POLLIN, 0});
    unsigned long seen = 0, startAt = 0;
    int started = 0;
    bool timing = false, done = false;
    int64_t startNs = 0, endNs = 0;
    long long startCpu = 0, endCpu = 0;
    char buffer[65536];
    while (!done) {
        // Every copy dies with the bus or the simulator: a silent 10 s is a hang.
        if (poll(waits.data(), waits.size(), 10000) <= 0) {
            std::fprintf(stderr,
                         "zu-bench-processes: no output for 10 s after %lu lines (%d of %d "
                         "copies started)\n",
                         seen, started, count);
            break;
        }
        for (std::size_t c = 0; c < waits.size() && !done; ++c) {
            if (!(waits[c].revents & (POLLIN | POLLHUP)))
                continue;
            const ssize_t n = read(waits[c].fd, buffer, sizeof buffer);
            if (n <= 0) {
                std::fprintf(stderr, "zu-bench-processes: copy %zu ended after %lu lines\n", c,
                             copies[c].lines);
                publisher.stop();
                endAll(copies);
                return 1;
            }
            for (ssize_t i = 0; i < n && !done; ++i) {
                if (buffer[i] != '\n')
                    continue;
                ++seen;
                lines.add();
                if (copies[c].lines++ == 0 && ++started == count) {
                    startAt = seen - 1 + warmUp;
                    lines.markAllStarted();
                }
                if (!timing && started == count && seen >= startAt) {
                    timing = true;
                    startNs = monotonicNs();
                    startCpu = cpuOfAll(copies);
                    daemon.mark();
                } else if (timing && seen >= startAt + positions) {
                    endNs = monotonicNs();
                    endCpu = cpuOfAll(copies);
                    daemonShare = daemon.shareSinceMark();
                    done = true;
                }
            }
        }
    }
    publisher.stop();
    endAll(copies);
    if (!done)
        return 1;
    std::printf("positions_per_s=%.1f cpu_us_per_position=%.2f processes=%d",
                static_cast<double>(positions) * 1e9 / static_cast<double>(endNs - startNs),
                static_cast<double>(endCpu - startCpu) * 1e-3 / static_cast<double>(positions),
                count);
    if (daemonShare >= 0)
        std::printf(" bus_daemon_cpu=%.2f", daemonShare);
    std::printf("\n");
    return 0;
}
