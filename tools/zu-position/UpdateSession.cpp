#include "UpdateSession.h"

#include "Advice.h"
#include "SourceAccess.h"

#include <zu/core/ZCoreApplication.h>
#include <zu/core/ZQuitRequest.h>
#include <zu/core/ZTimer.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>

namespace {

// The source's own bound on a single update when none is given. The program
// needs it before any source exists (the run's deadline also bounds making the
// source, which may wait on the bus), and the framework does not publish one,
// so it is kept here equal to the geoclue2 source's default.
constexpr int defaultSingleUpdateMs = 120000;

// How long past the run's deadline the program waits for the source's answer
// before it gives up on its own.
constexpr int watchdogGraceMs = 5000;

// A follower asks again after a failure that may pass: soon at first, then
// more and more rarely, so that a service that is not there is not pestered.
constexpr int firstRetryMs = 1000;
constexpr int longestRetryMs = 60000;

int singleUpdateBoundMs(const Options &options)
{
    return options.timeoutMs == 0 ? defaultSingleUpdateMs : options.timeoutMs;
}

int millisecondsUntil(ZQuitRequest::Clock::time_point deadline)
{
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - ZQuitRequest::Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX - watchdogGraceMs));
}

} // namespace

UpdateSession::UpdateSession(const Options &options, const PositionOutput &output,
                             const LogCapture &log)
    : m_options(options), m_output(output), m_log(log), m_silence(log), m_retryDelayMs(firstRetryMs)
{}

UpdateSession::~UpdateSession() = default;

void UpdateSession::limitRunTime()
{
    if (m_options.mode != Options::Mode::Once)
        return;
    m_runDeadline =
        ZQuitRequest::Clock::now() + std::chrono::milliseconds(singleUpdateBoundMs(m_options));
    ZQuitRequest::setDeadline(*m_runDeadline);
}

bool UpdateSession::runTimeIsUp() const
{
    return m_runDeadline && ZQuitRequest::Clock::now() >= *m_runDeadline;
}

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
        m_silence.start(m_source);
        startFollowing();
        return;
    }
    // The run's time went in making the source (a bus that never answered).
    if (runTimeIsUp()) {
        onTimeout();
        return;
    }
    // A source that drops a request without a word must not keep us forever.
    // Its own timer normally answers first, and stops its client.
    m_watchdog = std::make_unique<ZTimer>();
    m_watchdog->setSingleShot(true);
    ZObject::connect(m_watchdog.get(), &ZTimer::timeout, &m_context, [this] { onTimeout(); });
    const int bound = m_runDeadline
                          ? millisecondsUntil(*m_runDeadline)
                          : std::min(singleUpdateBoundMs(m_options), INT_MAX - watchdogGraceMs);
    m_watchdog->start(bound + watchdogGraceMs);
    m_source->requestSingleUpdate(m_options.timeoutMs);
}

void UpdateSession::startFollowing()
{
    const ZGeoPositionInfo known = m_source->lastKnownFix();
    m_handedOut.reset();
    if (known.isValid())
        m_handedOut = known;
    m_source->startUpdates();
}

void UpdateSession::retryFollowing()
{
    if (m_status)
        return;
    // The same source, asked afresh: it acquires a new client.
    m_source->endUpdates();
    startFollowing();
}

bool UpdateSession::waitOut(const Advice::Diagnosis &diagnosis)
{
    if (m_options.mode != Options::Mode::Follow || !diagnosis.mayPass)
        return false;
    if (m_kindsSaid.insert(diagnosis.kind).second) {
        SourceAccess::reportFailure(diagnosis.reason + (diagnosis.sourceGoesOn
                                                            ? "; still waiting"
                                                            : "; still waiting, asking again"));
        m_silence.stop(); // why has been said
    }
    if (diagnosis.sourceGoesOn)
        return true;
    if (!m_retry) {
        m_retry = std::make_unique<ZTimer>();
        m_retry->setSingleShot(true);
        ZObject::connect(m_retry.get(), &ZTimer::timeout, &m_context, [this] { retryFollowing(); });
    }
    if (!m_retry->isActive()) {
        m_retry->start(m_retryDelayMs);
        m_retryDelayMs = std::min(m_retryDelayMs * 2, longestRetryMs);
    }
    return true;
}

void UpdateSession::onPosition(const ZGeoPositionInfo &info)
{
    if (m_status)
        return;
    // What the source hands out as it starts was known before: marked the
    // first time, not printed again after a new start.
    const bool handedOut = m_handedOut && info == *m_handedOut;
    m_handedOut.reset();
    if (handedOut && m_lastPrinted && info == *m_lastPrinted)
        return;
    // Left out of a track unless asked for.
    if (handedOut && m_options.format == Options::Format::Gpx && !m_options.withCached)
        return;
    // The service answers again: a later outage is said anew, and asked
    // about soon.
    if (!handedOut) {
        m_retryDelayMs = firstRetryMs;
        m_kindsSaid.clear();
    }
    // Past the deadline the source's calls have been given up (they fail at
    // once): what it reports then is no answer, the run has timed out.
    if (runTimeIsUp()) {
        onTimeout();
        return;
    }
    if (!m_output.position(info, handedOut)) {
        SourceAccess::reportFailure("cannot write to standard output");
        finish(ExitFailure);
        return;
    }
    m_lastPrinted = info;
    // --count counts positions from the service, in every format: the one
    // kept from an earlier run is printed before them, not instead of one.
    if (!handedOut)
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
    const std::string reason = Advice::timeoutReason(m_options, m_log, m_source->minimumInterval());
    m_output.timeout(reason);
    SourceAccess::reportFailure(reason);
    finish(ExitNoPosition);
}

void UpdateSession::onError(ZGeoPositionInfoSource::Error code)
{
    if (m_status)
        return;
    if (runTimeIsUp()) {
        onTimeout();
        return;
    }
    const Advice::Diagnosis diagnosis = SourceAccess::diagnose(m_options, code, m_log);
    if (waitOut(diagnosis))
        return;
    m_output.error(code, diagnosis.kind, diagnosis.reason);
    SourceAccess::reportFailure(diagnosis.reason);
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
    if (m_retry)
        m_retry->stop();
    if (m_options.mode == Options::Mode::Follow)
        m_source->endUpdates();
    ZCoreApplication::exit(status);
}
