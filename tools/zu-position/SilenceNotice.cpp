#include "SilenceNotice.h"

#include "Advice.h"
#include "SourceAccess.h"

#include <zu/core/ZTimer.h>
#include <zu/positioning/ZGeoPositionInfoSource.h>

#include <climits>
#include <cstdlib>

namespace {

constexpr int defaultSilenceMs = 30000;

// Scripts and tests may ask for the notice sooner (or later).
int silenceMs()
{
    const char *text = std::getenv("ZU_POSITION_SILENCE_NOTICE_MS");
    if (!text || !*text)
        return defaultSilenceMs;
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return *end == '\0' && value > 0 && value <= INT_MAX ? static_cast<int>(value)
                                                         : defaultSilenceMs;
}

} // namespace

SilenceNotice::SilenceNotice(const LogCapture &log) : m_log(log) {}

SilenceNotice::~SilenceNotice() = default;

void SilenceNotice::start(ZGeoPositionInfoSource *source)
{
    m_timer = std::make_unique<ZTimer>();
    m_timer->setSingleShot(true);
    ZTimer *timer = m_timer.get();
    ZObject::connect(timer, &ZTimer::timeout, timer, [this] { onSilence(); });
    // The last known position that a source hands out first is no news from
    // the service: only a fresh one ends the wait (any one, when the road
    // cannot be followed).
    m_positionWatch = ZObject::connect(source, &ZGeoPositionInfoSource::positionUpdated, timer,
                                       [this](const ZGeoPositionInfo &) { onPosition(); });
    const int delay = silenceMs();
    m_timer->start(delay);
}

void SilenceNotice::onPosition()
{
    // Once stopped or fired it is never started again: the watch ends, so
    // that the source's stage (a property read by name) is not asked for
    // later positions and they go to the run alone (an emission to one
    // receiver costs less than to two).
    if (!m_timer->isActive()) {
        endPositionWatch();
        return;
    }
    const ClientRoad::Stage stage = m_log.road().stage();
    if (stage == ClientRoad::Stage::Positioned || stage == ClientRoad::Stage::Unknown)
        stop();
}

void SilenceNotice::stop()
{
    if (m_timer)
        m_timer->stop();
    endPositionWatch();
}

void SilenceNotice::endPositionWatch()
{
    // Also from inside the emission: the signal holds the connection while
    // it delivers, and the receiver reads nothing of its own afterwards.
    if (m_positionWatch)
        ZObject::disconnect(m_positionWatch);
}

void SilenceNotice::onSilence()
{
    endPositionWatch();
    const std::string why = Advice::whyNoPosition(m_log.road().stage());
    const int seconds = m_timer->interval() / 1000;
    std::string notice = "no position from the service yet, " +
                         (seconds > 0 ? std::to_string(seconds) + " s"
                                      : std::to_string(m_timer->interval()) + " ms") +
                         " after the start";
    SourceAccess::reportFailure(notice + (why.empty() ? "" : ": " + why) + "; still waiting");
}
