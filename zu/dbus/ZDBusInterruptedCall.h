#pragma once

#include <systemd/sd-bus.h>

#include <cerrno>

// Runs a synchronous bus call again when a signal interrupted its wait.
// sd-bus gives up a blocking call with -EINTR when any signal handler of the
// application runs meanwhile (a program's SIGTERM handler, say), which would
// make a property read fail for no fault of the service. `call` builds and
// sends the request anew each time (a request that was already sent cannot be
// sent again), so a read interrupted late may reach the service twice: property
// reads and writes do not mind.
template <class Call> int zRetryInterruptedCall(sd_bus_error *error, Call &&call)
{
    constexpr int MaxAttempts = 16; // a storm of signals still ends
    int result = -EINTR;
    for (int attempt = 0; attempt < MaxAttempts && result == -EINTR; ++attempt) {
        sd_bus_error_free(error);
        result = call();
    }
    return result;
}
