#include "UpdateSession.h"

#include "SourceAccess.h"

#include <zu/core/ZCoreApplication.h>
#include <zu/core/ZQuitRequest.h>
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

int singleUpdateBoundMs(const Options &options)
{
    return options.timeoutMs == 0 ? defaultSingleUpdateMs : options.timeoutMs;
}

// The run's own limit has passed (not a signal's quit request, which the
// signal's own handling answers).
bool runTimeIsUp()
{
    return !ZQuitRequest::isRequested() && ZQuitRequest::isPastDeadline();
}

} // namespace

void UpdateSession::limitRunTime(const Options &options)
{
    if (options.mode != Options::Mode::Once)
        return;
    ZQuitRequest::setDeadline(ZQuitRequest::Clock::now() +
                              std::chrono::milliseconds(singleUpdateBoundMs(options)));
}

UpdateSession::UpdateSession(const Options &options, const PositionOutput &output,
                             const LogCapture &log)
    : m_options(options), m_output(output), m_log(log)
{}

UpdateSession::~UpdateSession() = default;

bool UpdateSession::watchSignals()
{
    // A signal that comes before the loop runs waits in the pipe; its quit
    // request already cuts short whatever the source's making waits for.
    if (m_signals.start(&m_context, [this](int) { onSignal(); }))
        return true;
    SourceAccess::reportFailure(std::string("cannot watch for signals: ") + std::strerror(errno));
    return false;
}

int UpdateSession::run(ZGeoPositionInfoSource *source)
{
    m_source = source;
    ZObject::connect(m_source, &ZGeoPositionInfoSource::positionUpdated, &m_context,
                     [this](const ZGeoPositionInfo &info) { onPosition(info); });
    ZObject::connect(m_source, &ZGeoPositionInfoSource::updateTimeout, &m_context,
                     [this] { onTimeout(); });
    ZObject::connect(m_source, &ZGeoPositionInfoSource::error, &m_context,
                     [this](ZGeoPositionInfoSource::Error code) { onError(code); });
    // Start from inside the loop: a source may answer within the call itself.
    ZTimer::singleShot(0, &m_context, [this] { begin(); });
    ZCoreApplication::exec();
    return m_status.value_or(ExitFailure);
}

void UpdateSession::begin()
{
    if (m_options.mode == Options::Mode::Follow) {
        m_source->startUpdates();
        return;
    }
    // The run's time went in making the source (a bus that never answered).
    if (runTimeIsUp()) {
        onTimeout();
        return;
    }
    const int bound = singleUpdateBoundMs(m_options);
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
    SourceAccess::reportFailure("no position within the timeout");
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
