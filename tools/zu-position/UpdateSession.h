#pragma once

#include "Advice.h"
#include "LogCapture.h"
#include "Options.h"
#include "PositionOutput.h"
#include "SignalWatcher.h"
#include "SilenceNotice.h"

#include <zu/positioning/ZGeoPositionInfoSource.h>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>

class ZTimer;

// --once and --follow: drives the source from the event loop and prints what
// it reports until the run has its answer.
class UpdateSession
{
public:
    UpdateSession(const Options &options, const PositionOutput &output, const LogCapture &log);
    ~UpdateSession();
    UpdateSession(const UpdateSession &) = delete;
    UpdateSession &operator=(const UpdateSession &) = delete;

    // The time a --once run may take, from now: a single update's timeout,
    // also set as the framework's quit deadline before the source is made, so
    // that no wait on the bus outlasts it. --follow has no limit; signals end it.
    void limitRunTime();

    // Watches SIGINT, SIGTERM, SIGHUP and the other signals that end a program
    // (SignalWatcher) from now on, also while the source is
    // being made; false (with the reason on stderr) when that cannot be set up.
    bool watchSignals();
    // Runs the application's loop with `source`; returns the exit status.
    int run(ZGeoPositionInfoSource *source);

private:
    void begin();
    void startFollowing();
    void retryFollowing();
    // With --follow, an error whose cause may pass: says why (once for each
    // kind of cause) and asks again later, or only waits where the source
    // goes on by itself; false for any other error.
    bool waitOut(const Advice::Diagnosis &diagnosis);
    void onPosition(const ZGeoPositionInfo &info);
    void onTimeout();
    void onError(ZGeoPositionInfoSource::Error code);
    void onSignal();
    void finish(int status);
    bool runTimeIsUp() const;

    const Options &m_options;
    ZGeoPositionInfoSource *m_source = nullptr;
    const PositionOutput &m_output;
    const LogCapture &m_log;
    // The context of every connection made here: they end with the session,
    // also when the source still reports while it is being closed.
    ZObject m_context;
    SignalWatcher m_signals;
    SilenceNotice m_silence;
    std::unique_ptr<ZTimer> m_watchdog;
    std::optional<std::chrono::steady_clock::time_point> m_runDeadline;
    unsigned m_positions = 0; // from the service, as --count counts them
    std::optional<int> m_status;
    // Following: the source's last known position as it starts, which it
    // hands out first (from an earlier run, or again after a new start), and
    // the last position printed, so that a new start does not repeat it.
    std::optional<ZGeoPositionInfo> m_handedOut;
    std::optional<ZGeoPositionInfo> m_lastPrinted;
    // Asking again after a failure that may pass: 1 s, doubling to 60 s;
    // a position sets it back.
    std::unique_ptr<ZTimer> m_retry;
    int m_retryDelayMs;
    std::set<std::string> m_kindsSaid; // since the last position from the service
};
