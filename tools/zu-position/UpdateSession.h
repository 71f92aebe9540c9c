#pragma once

#include "LogCapture.h"
#include "Options.h"
#include "PositionOutput.h"
#include "SignalWatcher.h"

#include <zu/positioning/ZGeoPositionInfoSource.h>

#include <memory>
#include <optional>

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

    // The time a run of `options` may take, from now, set as the framework's
    // quit deadline before the source is made: no wait on the bus outlasts a
    // single update's timeout. --follow has no limit; signals end it.
    static void limitRunTime(const Options &options);

    // Watches SIGINT, SIGTERM and SIGHUP from now on, also while the source is
    // being made; false (with the reason on stderr) when that cannot be set up.
    bool watchSignals();
    // Runs the application's loop with `source`; returns the exit status.
    int run(ZGeoPositionInfoSource *source);

private:
    void begin();
    void onPosition(const ZGeoPositionInfo &info);
    void onTimeout();
    void onError(ZGeoPositionInfoSource::Error code);
    void onSignal();
    void finish(int status);

    const Options &m_options;
    ZGeoPositionInfoSource *m_source = nullptr;
    const PositionOutput &m_output;
    const LogCapture &m_log;
    // The context of every connection made here: they end with the session,
    // also when the source still reports while it is being closed.
    ZObject m_context;
    SignalWatcher m_signals;
    std::unique_ptr<ZTimer> m_watchdog;
    unsigned m_positions = 0;
    std::optional<int> m_status;
};
