// Time from startUpdates to the first position, through the plug-in and
// through the bare sd-bus client doing the same calls (CreateClient, three
// writes, Start, the Client's Location, seven reads). Every sample is a fresh
// process, so the first-use costs of a real application start are in it. Run
// under a simulator that holds a current fix:
//
//   zu-geoclue-sim --private --position LAT,LON --period 86400000
//       --exec zu-bench-firstfix plugin|bare SAMPLES
//
// Prints "first_fix_us median=... min=... max=..." over the samples.
#include "BareGeoclueClient.h"
#include "BenchClock.h"
#include "PluginSession.h"

#include <zu/core/ZCoreApplication.h>
#include <zu/core/ZTimer.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
// A sample must not start from a last position that an earlier one stored.
void forgetLastPosition()
{
    const char *home = std::getenv("XDG_DATA_HOME");
    if (home)
        unlink((std::string(home) + "/zuposition-geoclue2").c_str());
}

int64_t samplePlugin(int argc, char **argv)
{
    forgetLastPosition();
    ZCoreApplication app(argc, argv);
    PluginSession session(&app);
    if (!session.isValid())
        return -1;
    int64_t firstNs = -1;
    session.onPosition([&](const ZGeoPositionInfo &) {
        if (firstNs < 0)
            firstNs = monotonicNs();
        PluginSession::quit();
    });
    // A position that never comes must not hang the run.
    ZTimer::singleShot(10000, &app, [] { PluginSession::quit(); });
    const int64_t startNs = monotonicNs();
    session.run();
    return firstNs < 0 ? -1 : firstNs - startNs;
}

int64_t sampleBare()
{
    BareGeoclueClient client;
    if (!client.isConnected())
        return -1;
    int64_t firstNs = -1;
    client.onPosition([&](const BareGeoclueClient::Position &) {
        if (firstNs < 0)
            firstNs = monotonicNs();
        client.stop();
    });
    const int64_t startNs = monotonicNs();
    if (!client.start("zu-bench"))
        return -1;
    if (firstNs < 0 && !client.run())
        return -1;
    return firstNs - startNs;
}

// Runs one sample in a child process; its time in nanoseconds, -1 on failure.
int64_t forkedSample(bool plugin, int argc, char **argv)
{
    int fds[2];
    if (pipe(fds) < 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const int64_t ns = plugin ? samplePlugin(argc, argv) : sampleBare();
        const bool written = write(fds[1], &ns, sizeof ns) == sizeof ns;
        _exit(written ? 0 : 1);
    }
    close(fds[1]);
    int64_t ns = -1;
    if (pid < 0 || read(fds[0], &ns, sizeof ns) != sizeof ns)
        ns = -1;
    close(fds[0]);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    return ns;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc < 3 || (std::strcmp(argv[1], "plugin") != 0 && std::strcmp(argv[1], "bare") != 0)) {
        std::fprintf(stderr, "usage: zu-bench-firstfix plugin|bare SAMPLES\n");
        return 2;
    }
    const bool plugin = std::strcmp(argv[1], "plugin") == 0;
    const int samples = std::max(1, std::atoi(argv[2]));
    std::vector<double> us;
    for (int i = 0; i < samples; ++i) {
        const int64_t ns = forkedSample(plugin, argc, argv);
        if (ns < 0) {
            std::fprintf(stderr, "zu-bench-firstfix: sample %d failed\n", i);
            return 1;
        }
        us.push_back(static_cast<double>(ns) * 1e-3);
    }
    std::sort(us.begin(), us.end());
    std::printf("first_fix_us median=%.1f min=%.1f max=%.1f\n", us[us.size() / 2], us.front(),
                us.back());
    return 0;
}
