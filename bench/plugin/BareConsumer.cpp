// The floor of zu-bench-consumer: the bare sd-bus client alone, linked with
// libsystemd and nothing of the framework, writing one short line per
// position to standard output and ending after COUNT positions.
//
//   zu-bench-bare COUNT
#include "BareGeoclueClient.h"

#include <cstdlib>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const unsigned long count = std::strtoul(argv[1], nullptr, 10);
    BareGeoclueClient client;
    unsigned long seen = 0;
    client.onPosition([&](const BareGeoclueClient::Position &) {
        if (write(STDOUT_FILENO, "p\n", 2) != 2 || ++seen >= count)
            client.stop();
    });
    if (!client.isConnected() || !client.start("zu-bench"))
        return 1;
    return seen >= count || client.run() ? 0 : 1;
}
