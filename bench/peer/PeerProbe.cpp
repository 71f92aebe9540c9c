// Helpers of the peer comparison on the real GeoClue2 (run-peer.sh):
//
//   zu-bench-peer nmea COUNT STEP_MS
//       GGA sentences, COUNT of them STEP_MS apart from the current time of
//       day, on a straight line, with valid checksums.
//   zu-bench-peer probe PATTERN COUNT TIMEOUT_S -- COMMAND ARGS...
//       Runs COMMAND and counts the lines of its standard output that start
//       with PATTERN. Prints "first_ms=... cpu_us_per_position=... positions=N":
//       the time from fork to the first such line, and the CPU time of all of
//       the command's threads (schedstat) from the first line to the last,
//       divided by the positions in between. Ends the command after COUNT
//       lines or TIMEOUT_S seconds.
#include "../plugin/BenchClock.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {
int nmea(long count, long stepMs)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long long startMs = (now.tv_sec % 86400) * 1000LL + now.tv_nsec / 1000000;
    for (long i = 0; i < count; ++i) {
        const long long ms = (startMs + i * stepMs) % 86400000LL;
        const double minutes = 22.8310 + static_cast<double>(i) * 0.0005;
        char body[128];
        std::snprintf(
            body, sizeof body,
            "GPGGA,%02lld%02lld%02lld.%02lld,3436.4520,S,%010.4f,W,1,07,3.0,25.3,M,14.2,M,,",
            ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000 / 10, 5800.0 + minutes);
        unsigned sum = 0;
        for (const char *c = body; *c; ++c)
            sum ^= static_cast<unsigned char>(*c);
        std::printf("$%s*%02X\n", body, sum);
    }
    return 0;
}

// Nanoseconds run by all threads of `pid`.
int64_t cpuNs(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *dir = opendir(tasks.c_str());
    if (!dir)
        return -1;
    int64_t total = 0;
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
        long long ns = 0;
        if (stat >> ns)
            total += ns;
    }
    closedir(dir);
    return total;
}

int probe(const char *pattern, long count, long timeoutS, char **command)
{
    int fds[2];
    if (pipe(fds) < 0)
        return 1;
    const int64_t forkNs = monotonicNs();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        setpgid(0, 0);
        execvp(command[0], command);
        _exit(127);
    }
    close(fds[1]);
    const std::size_t length = std::strlen(pattern);
    const int64_t deadline = forkNs + timeoutS * 1'000'000'000LL;
    std::string line;
    long seen = 0;
    int64_t firstNs = -1, firstCpu = 0, lastCpu = 0;
    char buffer[8192];
    while (seen < count) {
        const int64_t left = (deadline - monotonicNs()) / 1'000'000;
        pollfd wait{fds[0], POLLIN, 0};
        if (left <= 0 || poll(&wait, 1, static_cast<int>(left)) <= 0)
            break;
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] != '\n') {
                line += buffer[i];
                continue;
            }
            if (line.compare(0, length, pattern) == 0) {
                ++seen;
                if (seen == 1) {
                    firstNs = monotonicNs();
                    firstCpu = cpuNs(pid);
                }
                lastCpu = cpuNs(pid);
            }
            line.clear();
        }
    }
    kill(-pid, SIGTERM);
    kill(pid, SIGTERM);
    for (int waited = 0; waited < 3000 && waitpid(pid, nullptr, WNOHANG) != pid; waited += 10)
        usleep(10000);
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, WNOHANG);
    close(fds[0]);
    if (firstNs < 0 || seen < 2) {
        std::fprintf(stderr, "zu-bench-peer: %ld position lines from %s\n", seen, command[0]);
        return 1;
    }
    std::printf("first_ms=%.1f cpu_us_per_position=%.1f positions=%ld\n",
                static_cast<double>(firstNs - forkNs) * 1e-6,
                static_cast<double>(lastCpu - firstCpu) * 1e-3 / static_cast<double>(seen - 1),
                seen);
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "nmea") == 0)
        return nmea(std::atol(argv[2]), std::atol(argv[3]));
    if (argc > 6 && std::strcmp(argv[1], "probe") == 0 && std::strcmp(argv[5], "--") == 0)
        return probe(argv[2], std::atol(argv[3]), std::atol(argv[4]), argv + 6);
    std::fprintf(stderr, "usage: zu-bench-peer nmea COUNT STEP_MS\n"
                         "       zu-bench-peer probe PATTERN COUNT TIMEOUT_S -- COMMAND ARGS...\n");
    return 2;
}
