// Positions a second delivered at an offered rate: fixes published at RATE a
// second whatever the consumer does, as a receiver sends them, and the lines
// of one consumer program (zu-position --follow, the bare client,
// where-am-i) that contain PATTERN counted for SECONDS after half a second of
// warm-up. Run under the simulator:
//
//   zu-geoclue-sim --private --exec zu-bench-rate RATE SECONDS PATTERN -- PROGRAM ARGS...
//
// An empty PATTERN counts every line. Prints "offered_per_s=...
// delivered_per_s=... bus_daemon_cpu=... consumer_cpu=...": the fixes that
// were published and the positions that came in the timed part, and the bus
// daemon's and the consumer's (main thread's) share of one core over it.
#include "BenchClock.h"
#include "BusDaemonCpu.h"
#include "FixPublisher.h"
#include "SpawnedProgram.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {
constexpr int64_t warmUpNs = 500'000'000;
constexpr int firstLineMs = 10000;

void end(pid_t pid, int out)
{
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(out);
}
} // namespace

int main(int argc, char **argv)
{
    if (argc < 6 || std::strcmp(argv[4], "--") != 0) {
        std::fprintf(stderr, "usage: zu-bench-rate RATE SECONDS PATTERN -- PROGRAM ARGS...\n");
        return 2;
    }
    const double rate = std::atof(argv[1]);
    const double seconds = std::atof(argv[2]);
    const std::string pattern = argv[3];
    if (rate <= 0 || seconds <= 0) {
        std::fprintf(stderr, "zu-bench-rate: RATE and SECONDS must be positive\n");
        return 2;
    }
    int out = -1;
    const pid_t child = spawnWithStdout(argv + 5, out);
    if (child < 0)
        return 1;
    FixPublisher::Counter lines;
    FixPublisher publisher(lines, 1);
    if (!publisher.startAtRate(rate)) {
        end(child, out);
        return 1;
    }
    BusDaemonCpu daemon;
    // Phases: waiting for the first line, warm-up, timed, done.
    int64_t firstNs = -1, startNs = -1, endNs = -1;
    uint64_t startLines = 0, startPublished = 0, endLines = 0, endPublished = 0;
    long long startConsumerNs = 0, endConsumerNs = 0;
    double daemonShare = -1;
    std::string line;
    char buffer[65536];
    const int64_t launchNs = monotonicNs();
    while (endNs < 0) {
        const int64_t now = monotonicNs();
        if (firstNs >= 0 && startNs < 0 && now - firstNs >= warmUpNs) {
            startNs = now;
            startLines = lines.value();
            startPublished = publisher.published();
            startConsumerNs = cpuNsOf(child);
            daemon.mark();
        }
        if (startNs >= 0 && now - startNs >= static_cast<int64_t>(seconds * 1e9)) {
            endNs = now;
            endLines = lines.value();
            endPublished = publisher.published();
            endConsumerNs = cpuNsOf(child);
            daemonShare = daemon.shareSinceMark();
            break;
        }
        int64_t deadline = firstNs < 0   ? launchNs + int64_t{firstLineMs} * 1'000'000
                           : startNs < 0 ? firstNs + warmUpNs
                                         : startNs + static_cast<int64_t>(seconds * 1e9);
        pollfd wait{out, POLLIN, 0};
        const int ms = static_cast<int>((deadline - now) / 1'000'000) + 1;
        const int ready = poll(&wait, 1, ms);
        if (ready == 0 && firstNs < 0) {
            std::fprintf(stderr, "zu-bench-rate: no position from %s within %d ms\n", argv[5],
                         firstLineMs);
            break;
        }
        if (ready <= 0)
            continue;
        const ssize_t n = read(out, buffer, sizeof buffer);
        if (n <= 0) {
            std::fprintf(stderr, "zu-bench-rate: %s ended\n", argv[5]);
            break;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] != '\n') {
                line.push_back(buffer[i]);
                continue;
            }
            if (line.find(pattern) != std::string::npos) {
                lines.add();
                if (firstNs < 0)
                    firstNs = monotonicNs();
            }
            line.clear();
        }
    }
    publisher.stop();
    end(child, out);
    if (endNs < 0)
        return 1;
    const double timed = static_cast<double>(endNs - startNs) * 1e-9;
    std::printf("offered_per_s=%.0f delivered_per_s=%.0f bus_daemon_cpu=%.2f consumer_cpu=%.2f\n",
                static_cast<double>(endPublished - startPublished) / timed,
                static_cast<double>(endLines - startLines) / timed, daemonShare,
                static_cast<double>(endConsumerNs - startConsumerNs) * 1e-9 / timed);
    return 0;
}
