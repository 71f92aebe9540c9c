#pragma once

#include "LogCapture.h"

#include <zu/core/ZSignal.h>

#include <memory>

class ZGeoPositionInfoSource;
class ZTimer;

// With --follow: when no position has come from the service a while after
// the start (30 s, or ZU_POSITION_SILENCE_NOTICE_MS), says once on stderr why,
// by how far the client came; the run goes on waiting.
class SilenceNotice
{
public:
    explicit SilenceNotice(const LogCapture &log);
    ~SilenceNotice();
    SilenceNotice(const SilenceNotice &) = delete;
    SilenceNotice &operator=(const SilenceNotice &) = delete;

    // Arms the notice as `source` starts; its first fresh position disarms it.
    void start(ZGeoPositionInfoSource *source);
    // Disarms the notice: the run has said why in another way.
    void stop();

private:
    void onPosition();
    void onSilence();
    void endPositionWatch();

    const LogCapture &m_log;
    // Also the context of the connections: they end with it.
    std::unique_ptr<ZTimer> m_timer;
    ZConnection m_positionWatch; // disarms the notice at the first fresh position
};
