#pragma once

#include "SequencePlan.h"

#include <zu/core/ZObject.h>
#include <zu/positioning/ZGeoPositionInfo.h>
#include <zu/positioning/ZGeoPositionInfoSource.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// One place of the application for a source, as an application keeps one: it
// makes the source with the framework's createSource, calls it, and remembers
// what it asked of it, so that the checks know what the source owes: whether
// it runs, whether a single request is still unanswered, whether it has
// reported an error since it was last started.
class SourceSlot
{
public:
    using Clock = std::chrono::steady_clock;
    // `note` gets a line for the trace of the sequence; `violation` a broken rule.
    SourceSlot(int index, ZObject *owner, std::function<void(const std::string &)> note,
               std::function<void(const std::string &)> violation);
    ~SourceSlot();
    SourceSlot(const SourceSlot &) = delete;
    SourceSlot &operator=(const SourceSlot &) = delete;

    bool present() const { return m_source != nullptr; }
    bool make(); // false when the framework gives no source
    void destroy();
    void remake(); // a new source in place, started if the old one ran

    void startUpdates();
    void endUpdates();
    void requestSingleUpdate(int timeoutMs);
    void setUpdateInterval(int msec);
    void arm(SignalKind signal, HandlerAction action, int value);
    void disarm() { m_armed.reset(); }

    bool running() const { return m_running; }
    bool requestOpen() const { return m_requestOpen; }
    bool erroredSinceStart() const { return m_errored; }
    // Until when the source may still serve a single request (its own timer).
    Clock::time_point wantedUntil() const { return m_wantedUntil; }
    // The fix the checks wait for; receivedExpected() once it came.
    void expect(double latitude, double longitude);
    // One more fix that counts as the one waited for.
    void expectAlso(double latitude, double longitude);
    bool receivedExpected() const { return m_receivedExpected; }

private:
    struct Armed
    {
        SignalKind signal;
        HandlerAction action;
        int value;
    };

    void connectSignals();
    void forget(); // what was asked of the source that is gone
    void onPosition(const ZGeoPositionInfo &position);
    void onTimeout();
    void onError(ZGeoPositionInfoSource::Error code);
    void runArmed(SignalKind signal);
    std::string name() const;

    int m_index;
    ZObject *m_owner;
    ZObject m_receiver; // the context of every connection and deferred call
    std::function<void(const std::string &)> m_note;
    std::function<void(const std::string &)> m_violation;
    ZGeoPositionInfoSource *m_source = nullptr; // owned by m_owner
    int m_generation = 0;                       // sources made in this slot
    bool m_running = false;
    bool m_requestOpen = false;
    bool m_errored = false;
    int m_insideRefusedRequest = 0; // depth of requestSingleUpdate calls below the minimum
    long m_timeouts = 0;
    Clock::time_point m_wantedUntil{};
    std::optional<Armed> m_armed;
    std::vector<ZGeoCoordinate> m_expected;
    bool m_receivedExpected = false;
};
