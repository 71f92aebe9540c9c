// The floors of zu-bench-consumer and zu-position: the bare sd-bus client
// alone, linked with libsystemd and nothing of the framework, ending after
// COUNT positions. By default it writes two bytes per position (the floor that
// prints nothing: what sd-bus costs for the signal and the seven reads); with
// --line it prints a text line per position with printf and flushes it, as
// the smallest C program that shows positions would.
//
//   zu-bench-bare [--line] COUNT
#include "BareGeoclueClient.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main(int argc, char **argv)
{
    const bool line = argc == 3 && std::strcmp(argv[1], "--line") == 0;
    if (argc != 2 && !line)
        return 2;
    const unsigned long count = std::strtoul(argv[argc - 1], nullptr, 10);
    BareGeoclueClient client;
    unsigned long seen = 0;
    client.onPosition([&](const BareGeoclueClient::Position &p) {
        const bool written =
            line ? std::printf("%llu.%06llu %.6f %.6f alt %.1f m acc %.1f m speed %.1f m/s "
                               "dir %.1f\n",
                               static_cast<unsigned long long>(p.seconds),
                               static_cast<unsigned long long>(p.microseconds), p.latitude,
                               p.longitude, p.altitude, p.accuracy, p.speed, p.heading) > 0 &&
                       std::fflush(stdout) == 0
                 : write(STDOUT_FILENO, "p\n", 2) == 2;
        if (!written || ++seen >= count)
            client.stop();
    });
    if (!client.isConnected() || !client.start("zu-bench"))
        return 1;
    return seen >= count || client.run() ? 0 : 1;
}
