// Whether a long-running application grows: zu-position --follow through a
// flood of fixes, its peak and current resident size (VmHWM, VmRSS from
// /proc/PID/status) read while it runs, at each mark. Run under the simulator:
//
//   zu-geoclue-sim --private --exec zu-bench-memory ZU_POSITION MARK...
//
// Prints "mark=N vmhwm_kib=... vmrss_kib=... rssanon_kib=... heap_kib=...
// cpu_us_per_position=..." per mark; the CPU time is zu-position's own, from
// /proc/PID/stat.
#include "BenchClock.h"
#include "FixPublisher.h"
#include "SpawnedProgram.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
long statusKib(pid_t pid, const std::string &field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0)
            return std::atol(line.c_str() + field.size() + 1);
    }
    return -1;
}

// The resident part of the heap (the [heap] mapping's Rss in /proc/PID/smaps):
// of the anonymous memory, what the allocator holds; the rest is mostly the
// shared libraries' written data.
long heapKib(pid_t pid)
{
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    std::string line;
    bool inHeap = false;
    while (std::getline(smaps, line)) {
        if (line.size() > 6 && line.compare(line.size() - 6, 6, "[heap]") == 0)
            inHeap = true;
        else if (inHeap && line.rfind("Rss:", 0) == 0)
            return std::atol(line.c_str() + 4);
    }
    return 0;
}

// utime + stime in clock ticks.
long cpuTicks(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string skip;
    for (int i = 3; i < 14; ++i)
        fields >> skip;
    long utime = 0, stime = 0;
    fields >> utime >> stime;
    return utime + stime;
}

// With ZU_BENCH_MEMORY_SMAPS=DIR, a copy of zu-position's /proc/PID/smaps at
// each mark (DIR/smaps.MARK): which mappings the anonymous memory is in.
void keepSmaps(pid_t pid, uint64_t mark)
{
    const char *dir = std::getenv("ZU_BENCH_MEMORY_SMAPS");
    if (!dir)
        return;
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    std::ofstream out(std::string(dir) + "/smaps." + std::to_string(mark));
    out << in.rdbuf();
}

void end(pid_t pid)
{
    kill(pid, SIGTERM);
    for (int waited = 0; waited < 5000; waited += 10) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}
} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: zu-bench-memory ZU_POSITION MARK...\n");
        return 2;
    }
    std::vector<uint64_t> marks;
    for (int i = 2; i < argc; ++i)
        marks.push_back(std::strtoull(argv[i], nullptr, 10));
    std::sort(marks.begin(), marks.end());
    // A mark given twice would be waited for again after it has passed.
    marks.erase(std::unique(marks.begin(), marks.end()), marks.end());
    int out = -1;
    char follow[] = "--follow";
    char json[] = "--json";
    char *const program[] = {argv[1], follow, json, nullptr};
    const pid_t child = spawnWithStdout(program, out);
    if (child < 0)
        return 1;
    FixPublisher::Counter lines;
    FixPublisher publisher(lines, 64);
    if (!publisher.start()) {
        end(child);
        return 1;
    }
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    std::size_t next = 0;
    uint64_t seen = 0;
    long ticksAtFirst = 0;
    uint64_t first = 0;
    char buffer[65536];
    while (next < marks.size()) {
        pollfd wait{out, POLLIN, 0};
        if (poll(&wait, 1, 10000) <= 0) {
            std::fprintf(stderr, "zu-bench-memory: no output for 10 s after %llu positions\n",
                         static_cast<unsigned long long>(seen));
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
            if (next < marks.size() && seen == marks[next]) {
                const long ticks = cpuTicks(child);
                if (next == 0) {
                    ticksAtFirst = ticks;
                    first = seen;
                }
                const double cpuUs = next == 0 ? 0.0
                                               : static_cast<double>(ticks - ticksAtFirst) * 1e6 /
                                                     static_cast<double>(ticksPerSecond) /
                                                     static_cast<double>(seen - first);
                std::printf("mark=%llu vmhwm_kib=%ld vmrss_kib=%ld rssanon_kib=%ld heap_kib=%ld "
                            "cpu_us_per_position=%.1f\n",
                            static_cast<unsigned long long>(seen), statusKib(child, "VmHWM"),
                            statusKib(child, "VmRSS"), statusKib(child, "RssAnon"), heapKib(child),
                            cpuUs);
                std::fflush(stdout);
                keepSmaps(child, seen);
                ++next;
            }
        }
    }
    publisher.stop();
    end(child);
    close(out);
    return next == marks.size() ? 0 : 1;
}
