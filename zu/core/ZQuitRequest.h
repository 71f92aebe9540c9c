#pragma once

/// \file
/// The program's request to end soon, which blocking waits honour
/// (ZQuitRequest). Process-wide; request() is async-signal-safe.

#include <zu/core/ZExport.h>

#include <chrono>
#include <optional>

/// The program's request to end soon, which waits that block outside the event
/// loop honour. A synchronous bus call blocks its thread until the peer answers,
/// and a peer that never answers would hold a program that has been told to
/// stop (by SIGTERM, say) or whose own deadline has passed. Such waits end by
/// the request's deadline at the latest, and report a failure then; a wait that
/// starts after it fails at once. The request ends nothing by itself: the
/// program still ends in its own way, from its loop, which the abandoned wait
/// hands control back to.
///
/// One request per process. request() is safe to call from a signal handler.
class ZU_CORE_EXPORT ZQuitRequest
{
public:
    /// The clock of the deadline.
    using Clock = std::chrono::steady_clock;

    /// How long waits may still take after request(): a peer that is merely
    /// busy still answers what is in flight, one that never answers costs no
    /// more than this.
    static constexpr std::chrono::milliseconds Grace{200};

    /// From now on the program is quitting; the deadline becomes Grace from now
    /// unless it is earlier already. Async-signal-safe.
    static void request();
    /// The program means to run until `deadline` at the latest. An earlier
    /// deadline replaces a later one, never the other way round.
    static void setDeadline(Clock::time_point deadline);

    static bool isRequested(); ///< request() was made
    /// When blocking waits must have ended; none while neither was made.
    static std::optional<Clock::time_point> deadline();
    /// Whether a deadline was set and has passed.
    static bool isPastDeadline();
    /// Becomes readable when request() is made (and stays so), for a wait that
    /// polls descriptors and must learn of the new deadline; -1 when none could
    /// be made. Make it before a signal handler may need it.
    static int fd();

    /// Withdraws the request and the deadline, for a program that goes on (and
    /// for tests).
    static void reset();
};
