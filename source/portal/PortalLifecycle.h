#pragma once

#include "LocationRecord.h"
#include "RoadLifecycle.h"

#include <bus/OrgFreedesktopPortalLocationInterface.h>
#include <bus/OrgFreedesktopPortalRequestInterface.h>
#include <bus/OrgFreedesktopPortalSessionInterface.h>

#include <zu/core/ZPointer.h>
#include <zu/dbus/ZDBusArgument.h>
#include <zu/dbus/ZDBusError.h>
#include <zu/dbus/ZDBusObjectPath.h>

#include <optional>

// The one location session of a source on the desktop's location portal (the
// road from inside a sandbox), from CreateSession to Session.Close. Shaped
// like the system road's ClientLifecycle: an explicit state, at most one call
// (or one Request) in flight, and advance() the one place that decides the
// next step from what the owner wants (isPositionWanted). The portal has no
// Stop: a session that is no longer wanted is closed, and a new one made when
// positions are wanted again (the portal remembers the user's answer if the
// user let it).
class PortalLifecycle : public RoadLifecycle
{
public:
    enum class State
    {
        Idle,     // no session
        Creating, // CreateSession in flight
        Ready,    // a session, not started
        Starting, // Start in flight, or its Request waits for the user's answer
        Started,  // the session sends LocationUpdated
    };

    explicit PortalLifecycle(RoadOwner &owner, ServiceRecovery::Clock *clock = nullptr);
    // Closes the session on the portal.
    ~PortalLifecycle() override;

    State state() const { return m_state; }
    // The session's path; empty while there is none.
    ZDBusObjectPath session() const;
    // The last position of the current session, if it sent one.
    const std::optional<LocationRecord> &latestRecord() const { return m_latest; }

    void activate() override;
    // Whether the session bus has a portal that could serve (it has an owner
    // or the bus starts it). One call to the bus daemon at most.
    bool isPortalReachable() const { return isServiceReachable(); }
    // Whether the portal offers the Location interface: it answers for the
    // interface's version. One blocking read.
    bool offersLocation() const;

private:
    enum Call
    {
        CreateSession,
        Start
    };

    void advance() override;
    void onReply(int call, const ZDBusPendingCall &reply) override;
    void fail(int call, const ZDBusError &failure) override;
    bool makesServed(int call) const override { return call == CreateSession; }
    bool forgetServed() override;
    bool isIdle() const override { return m_state == State::Idle; }
    void becomeIdle() override { m_state = State::Idle; }
    bool isAbsence(const ZDBusError &failure) const override;
    void renew() override { createSession(); }

    void createSession();
    void startSession();
    void makeSession(const ZDBusObjectPath &path, const ZString &owner);
    void closeSession();
    // The session is gone on the portal (closed there, or gone with the
    // portal or the bus): its proxy goes, and nothing is sent.
    void forgetSession();
    void onSessionClosed();
    void onSessionCreated(const ZDBusPendingCall &reply);
    void onStartSent(const ZDBusPendingCall &reply);
    void awaitResponse(const ZDBusObjectPath &request);
    void onResponse(uint32_t response, const ZDBusArgument &results);
    void dropRequest(bool closeOnPortal);
    void onLocationUpdated(const ZDBusObjectPath &session, const ZDBusArgument &location);

    void refuse(const char *errorName, const char *reason);
    void halt();
    static ZString nextToken();

    OrgFreedesktopPortalLocationInterface m_portal;
    State m_state = State::Idle;
    // The session, at the portal instance (its unique name) that made it.
    ZPointer<OrgFreedesktopPortalSessionInterface> m_session;
    bool m_subscribed = false;
    // The Start's Request while it waits for the user's answer.
    ZPointer<OrgFreedesktopPortalRequestInterface> m_request;
    std::optional<LocationRecord> m_latest;
};
