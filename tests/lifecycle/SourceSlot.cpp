/*
 * Drives one position source and keeps a record of what was asked of it. Calls update that record
 * before they reach the source, and its signals come back through onPosition(), onTimeout() and
 * onError(), which update the record and then let runArmed() carry out an armed action. That
 * action may delete or replace the source while a call on it is still on the stack, so the order
 * of the steps matters throughout.
 */
#include "SourceSlot.h"

#include <zu/core/ZTimer.h>

#include <cmath>
#include <cstdio>
#include <utility>

SourceSlot::SourceSlot(int index, ZObject *owner, std::function<void(const std::string &)> note,
                       std::function<void(const std::string &)> violation)
    : m_index(index), m_owner(owner), m_note(std::move(note)), m_violation(std::move(violation))
{}

SourceSlot::~SourceSlot()
{
    // The slot keeps a plain pointer, so the owner must not have deleted the source before this
    // runs.
    delete m_source;
}

std::string SourceSlot::name() const
{
    return "source " + std::to_string(m_index) + "." + std::to_string(m_generation);
}

bool SourceSlot::make()
{
    if (m_source)
        return true;
    m_source = ZGeoPositionInfoSource::createSource("geoclue2", m_owner);
    if (!m_source) {
        m_violation("the framework made no \"geoclue2\" source");
        return false;
    }
    ++m_generation;
    forget();
    connectSignals();
    m_note(name() + " made");
    return true;
}

// Leaves the expected fixes alone, so a source remade during a wait can still receive them. The
// timeout count and the refusal depth stay too, because a requestSingleUpdate() on the stack may
// still need them.
void SourceSlot::forget()
{
    m_running = false;
    m_requestOpen = false;
    m_errored = false;
    m_wantedUntil = {};
    m_armed.reset();
}

void SourceSlot::destroy()
{
    if (!m_source)
        return;
    m_note(name() + " deleted");
    // Cleared first: a handler that this deletion runs sees an empty slot.
    ZGeoPositionInfoSource *source = std::exchange(m_source, nullptr);
    forget();
    delete source;
}

void SourceSlot::remake()
{
    // Read before destroy(), which clears it. An open request or an armed action is not carried
    // over to the new source.
    const bool wasRunning = m_running;
    destroy();
    if (make() && wasRunning)
        startUpdates();
}

void SourceSlot::connectSignals()
{
    ZObject::connect(m_source, &ZGeoPositionInfoSource::positionUpdated, &m_receiver,
                     [this](const ZGeoPositionInfo &position) { onPosition(position); });
    ZObject::connect(m_source, &ZGeoPositionInfoSource::updateTimeout, &m_receiver,
                     [this] { onTimeout(); });
    ZObject::connect(m_source, &ZGeoPositionInfoSource::error, &m_receiver,
                     [this](ZGeoPositionInfoSource::Error code) { onError(code); });
}

void SourceSlot::startUpdates()
{
    if (!m_source)
        return;
    m_note(name() + " startUpdates");
    if (!m_running)
        m_errored = false; // a fresh start: what failed before is the application's past
    // Set before the call: a handler that runs inside it may end the updates or delete the source,
    // and setting the flag afterwards would undo that.
    m_running = true;
    m_source->startUpdates();
}

void SourceSlot::endUpdates()
{
    if (!m_source)
        return;
    m_note(name() + " endUpdates");
    m_running = false;
    m_source->endUpdates();
}

void SourceSlot::requestSingleUpdate(int timeoutMs)
{
    if (!m_source)
        return;
    m_note(name() + " requestSingleUpdate(" + std::to_string(timeoutMs) + ")");
    // Zero asks for the default timeout and is no refusal. With a minimum of 1000, a timeout of
    // 500 is refused while 0 and 1000 are accepted.
    const bool belowMinimum = timeoutMs != 0 && timeoutMs < m_source->minimumInterval();
    if (!belowMinimum) {
        m_requestOpen = true;
        const int ms = timeoutMs == 0 ? 120000 : timeoutMs;
        // The later deadline wins: a request of 5000 ms made just after one with the default
        // 120000 ms leaves the two minutes standing.
        m_wantedUntil = std::max(m_wantedUntil, Clock::now() + std::chrono::milliseconds(ms));
        m_source->requestSingleUpdate(timeoutMs);
        return;
    }
    // Refused at once: updateTimeout comes inside the call, and a pending
    // request goes on untouched. The handler may delete the source.
    const long before = m_timeouts;
    // Taken now because a handler may remake the source, and name() would then give the next
    // generation.
    const std::string who = name();
    ++m_insideRefusedRequest;
    m_source->requestSingleUpdate(timeoutMs);
    --m_insideRefusedRequest;
    if (m_timeouts == before)
        m_violation(who + ": requestSingleUpdate(" + std::to_string(timeoutMs) +
                    ") below the minimum did not emit updateTimeout inside the call");
}

void SourceSlot::setUpdateInterval(int msec)
{
    if (!m_source)
        return;
    m_note(name() + " setUpdateInterval(" + std::to_string(msec) + ")");
    m_source->setUpdateInterval(msec);
}

void SourceSlot::arm(SignalKind signal, HandlerAction action, int value)
{
    if (m_source)
        m_armed = Armed{signal, action, value};
}

void SourceSlot::expect(double latitude, double longitude)
{
    m_expected.clear();
    m_receivedExpected = false;
    expectAlso(latitude, longitude);
}

void SourceSlot::expectAlso(double latitude, double longitude)
{
    m_expected.emplace_back(latitude, longitude);
}

void SourceSlot::onPosition(const ZGeoPositionInfo &position)
{
    const ZGeoCoordinate &c = position.coordinate();
    char text[96];
    std::snprintf(text, sizeof text, " positionUpdated %.4f %.4f", c.latitude(), c.longitude());
    m_note(name() + text);
    // Any position answers the open request. It is closed before the armed action runs, since
    // RequestAgain may open a new one that must stay open.
    m_requestOpen = false;
    for (const ZGeoCoordinate &expected : m_expected) {
        if (std::fabs(c.latitude() - expected.latitude()) < 1e-9 &&
            std::fabs(c.longitude() - expected.longitude()) < 1e-9)
            m_receivedExpected = true;
    }
    runArmed(SignalKind::Position);
}

void SourceSlot::onTimeout()
{
    m_note(name() + " updateTimeout");
    ++m_timeouts;
    // A refusal says nothing about an earlier request that is still pending, so that one stays
    // open.
    if (m_insideRefusedRequest == 0)
        m_requestOpen = false;
    runArmed(SignalKind::Timeout);
}

void SourceSlot::onError(ZGeoPositionInfoSource::Error code)
{
    m_note(name() + " error " + std::to_string(static_cast<int>(code)));
    m_errored = true;
    runArmed(SignalKind::Error);
}

void SourceSlot::runArmed(SignalKind signal)
{
    if (!m_armed || m_armed->signal != signal)
        return;
    // Copied and disarmed first, so that the action fires once even if it causes the same signal
    // again, and because destroy() clears m_armed.
    const Armed armed = *m_armed;
    m_armed.reset();
    m_note(name() + " handler: " + describe(armed.action));
    switch (armed.action) {
    case HandlerAction::Delete:
        destroy();
        break;
    case HandlerAction::Remake:
        remake();
        break;
    case HandlerAction::RequestAgain:
        requestSingleUpdate(armed.value);
        break;
    case HandlerAction::RequestNextTurn: {
        // If the source is replaced before the timer fires, the numbers differ and the new source
        // is not sent the old one's request.
        const int generation = m_generation;
        ZTimer::singleShot(0, &m_receiver, [this, generation, value = armed.value] {
            if (m_source && m_generation == generation)
                requestSingleUpdate(value);
        });
        break;
    }
    case HandlerAction::RestartUpdates:
        // Ending first clears m_running, so startUpdates() counts as a fresh start and forgets an
        // earlier error.
        endUpdates();
        startUpdates();
        break;
    case HandlerAction::EndUpdates:
        endUpdates();
        break;
    }
}
