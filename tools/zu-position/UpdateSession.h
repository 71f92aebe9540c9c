#pragma once

#include "LogCapture.h"
#include "Options.h"
#include "PositionOutput.h"
#include "SignalWatcher.h"
#include "SilenceNotice.h"

#include <zu/positioning/ZGeoPositionInfoSource.h>

#include <memory>
#include <optional>

class ZTimer;

// --once and --follow: drives the source from the event loop and prints what
// it reports until the run has its answer.
class UpdateSession
{
public:
    UpdateSession(const Options &options, ZGeoPositionInfoSource *source,
                  const PositionOutput &output, const LogCapture &log);
    ~UpdateSession();
    UpdateSession(const UpdateSession &) = delete;
    UpdateSession &operator=(const UpdateSession &) = delete;

    // Runs the application's loop; returns the exit status.
    int run();

private:
    void begin();
    void onPosition(const ZGeoPositionInfo &info);
    void onTimeout();
    void onError(ZGeoPositionInfoSource::Error code);
    void onSignal();
    void finish(int status);

    const Options &m_options;
    ZGeoPositionInfoSource *m_source;
    const PositionOutput &m_output;
    const LogCapture &m_log;
    // The context of every connection made here: they end with the session,
    // also when the source still reports while it is being closed.
    ZObject m_context;
    SignalWatcher m_signals;
    SilenceNotice m_silence;
    std::unique_ptr<ZTimer> m_watchdog;
    unsigned m_positions = 0;
    std::optional<int> m_status;
};
