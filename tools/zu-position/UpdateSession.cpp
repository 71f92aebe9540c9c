#include "UpdateSession.h"

#include "Advice.h"
#include "SourceAccess.h"

#include <zu/core/ZCoreApplication.h>
#include <zu/core/ZTimer.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

namespace {

// The source's own bound on a single update when none is given.
constexpr int defaultSingleUpdateMs = 120000;
// How long past that bound the program waits for the source's answer before
// it gives up on its own.
constexpr int watchdogGraceMs = 5000;

} // namespace

UpdateSession::UpdateSession(const Options &options, ZGeoPositionInfoSource *source,
                             const PositionOutput &output, const LogCapture &log)
    : m_options(options), m_source(source), m_output(output), m_log(log), m_silence(log)
{}

UpdateSession::~UpdateSession() = default;

int UpdateSession::run()
{
    ZObject::connect(m_source, &ZGeoPositionInfoSource::positionUpdated, &m_context,
                     [this](const ZGeoPositionInfo &info) { onPosition(info); });
    ZObject::connect(m_source, &ZGeoPositionInfoSource::updateTimeout, &m_context,
                     [this] { onTimeout(); });
    ZObject::connect(m_source, &ZGeoPositionInfoSource::error, &m_context,
                     [this](ZGeoPositionInfoSource::Error code) { onError(code); });
    if (!m_signals.start(&m_context, [this](int) { onSignal(); })) {
        SourceAccess::reportFailure(std::string("cannot watch for signals: ") +
                                    std::strerror(errno));
        return ExitFailure;
    }
    // Start from inside the loop: a source may answer within the call itself.
    ZTimer::singleShot(0, &m_context, [this] { begin(); });
    ZCoreApplication::exec();
    return m_status.value_or(ExitFailure);
}

void UpdateSession::begin()
{
    if (m_options.mode == Options::Mode::Follow) {
        m_silence.start(m_source);
        m_source->startUpdates();
        return;
    }
    const int bound = m_options.timeoutMs == 0 ? defaultSingleUpdateMs : m_options.timeoutMs;
    // A source that drops a request without a word must not keep us forever.
    m_watchdog = std::make_unique<ZTimer>();
    m_watchdog->setSingleShot(true);
    ZObject::connect(m_watchdog.get(), &ZTimer::timeout, &m_context, [this] { onTimeout(); });
    m_watchdog->start(bound > INT_MAX - watchdogGraceMs ? INT_MAX : bound + watchdogGraceMs);
    m_source->requestSingleUpdate(m_options.timeoutMs);
}

void UpdateSession::onPosition(const ZGeoPositionInfo &info)
{
    if (m_status)
        return;
    if (!m_output.position(info)) {
        SourceAccess::reportFailure("cannot write to standard output");
        finish(ExitFailure);
        return;
    }
    ++m_positions;
    const bool done = m_options.mode == Options::Mode::Once ||
                      (m_options.count && m_positions >= *m_options.count);
    if (done)
        finish(ExitOk);
}

void UpdateSession::onTimeout()
{
    if (m_status)
        return;
    m_output.timeout();
    SourceAccess::reportFailure(
        Advice::timeoutReason(m_options, m_log, m_source->minimumInterval()));
    finish(ExitNoPosition);
}

void UpdateSession::onError(ZGeoPositionInfoSource::Error code)
{
    if (m_status)
        return;
    m_output.error(code);
    SourceAccess::reportFailure(SourceAccess::errorReason(m_options, code, m_log));
    finish(ExitFailure);
}

void UpdateSession::onSignal()
{
    if (m_status)
        return;
    // Following ends this way by design; a single update was cut short.
    if (m_options.mode == Options::Mode::Follow) {
        finish(ExitOk);
        return;
    }
    SourceAccess::reportFailure("interrupted before a position arrived");
    finish(ExitNoPosition);
}

void UpdateSession::finish(int status)
{
    m_status = status;
    if (m_watchdog)
        m_watchdog->stop();
    if (m_options.mode == Options::Mode::Follow)
        m_source->endUpdates();
    ZCoreApplication::exit(status);
}
