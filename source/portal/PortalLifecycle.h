#pragma once

#include "ServiceRecovery.h"

#include <bus/OrgFreedesktopPortalLocationInterface.h>
#include <bus/OrgFreedesktopPortalRequestInterface.h>
#include <bus/OrgFreedesktopPortalSessionInterface.h>

#include <zu/core/ZObject.h>
#include <zu/core/ZPointer.h>
#include <zu/dbus/ZDBusArgument.h>
#include <zu/dbus/ZDBusError.h>
#include <zu/dbus/ZDBusObjectPath.h>

class ZDBusPendingCall;
class ZDBusPendingCallWatcher;
class ZGeoPositionInfoSourceGeoclue2;

// The one location session of a source on the desktop's location portal (the
// road from inside a sandbox), from CreateSession to Session.Close. Shaped
// like the system road's ClientLifecycle: an explicit state, at most one call
// (or one Request) in flight, and advance() the one place that decides the
// next step from what the source wants (isClientWanted). The portal has no
// Stop: a session that is no longer wanted is closed, and a new one made when
// positions are wanted again (the portal remembers the user's answer if the
// user let it).
//
// Owned by its source, which it calls back (positions, errors). Any of those
// calls may delete the source, and this object with it: after each one it
// checks that it is still alive before it goes on.
class PortalLifecycle : public ZObject, private ServiceRecovery::Road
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

    explicit PortalLifecycle(ZGeoPositionInfoSourceGeoclue2 &source);
    // Closes the session on the portal.
    ~PortalLifecycle() override;
    PortalLifecycle(const PortalLifecycle &) = delete;
    PortalLifecycle &operator=(const PortalLifecycle &) = delete;

    State state() const { return m_state; }
    // The session's path; empty while there is none.
    ZDBusObjectPath session() const;

    // The application asked for positions: a failure raised earlier no
    // longer holds the session back.
    void activate();
    // What the source wants may have changed.
    void settle() { advance(); }
    // Whether the session bus has a portal that could serve (it has an owner
    // or the bus starts it). One call to the bus daemon at most.
    bool isPortalReachable() const;

private:
    enum class Call
    {
        CreateSession,
        Start
    };

    void advance();
    void createSession();
    void startSession();
    void makeSession(const ZDBusObjectPath &path, const ZString &owner);
    void closeSession();
    // The session is gone on the portal (closed there, or gone with the
    // portal or the bus): its proxy goes, and nothing is sent.
    void forgetSession();
    void onSessionClosed();
    void watch(Call call, const ZDBusPendingCall &pending);
    void onReply(ZDBusPendingCallWatcher *watcher);
    void onSessionCreated(ZDBusPendingCallWatcher *watcher);
    void onStartSent(ZDBusPendingCallWatcher *watcher);
    void awaitResponse(const ZDBusObjectPath &request);
    void onResponse(uint32_t response, const ZDBusArgument &results);
    void dropRequest(bool closeOnPortal);
    void onLocationUpdated(const ZDBusObjectPath &session, const ZDBusArgument &location);

    bool holdForDeparture(Call call, const ZDBusError &failure);
    void fail(Call call, const ZDBusError &failure);
    void refuse(const char *errorName, const char *reason);
    void halt();
    void abandonCalls();

    void onPortalOwnerChanged(const ZString &name, const ZString &oldOwner,
                              const ZString &newOwner);
    void onBusLost();
    static ZString nextToken();

    // What the portal's recovery asks of this road.
    bool isReadyForRecovery() const override;
    bool isServiceReachable() const override;
    void onRecoveryBegun() override;
    void renew() override;

    ZGeoPositionInfoSourceGeoclue2 &m_source;
    ZDBusConnection m_bus;
    OrgFreedesktopPortalLocationInterface m_portal;
    State m_state = State::Idle;
    // The session, at the portal instance (its unique name) that made it.
    ZPointer<OrgFreedesktopPortalSessionInterface> m_session;
    bool m_subscribed = false;
    // The Start's Request while it waits for the user's answer.
    ZPointer<OrgFreedesktopPortalRequestInterface> m_request;
    ZPointer<ZDBusPendingCallWatcher> m_watcher;
    Call m_call = Call::CreateSession;
    // A failure was raised: nothing is tried again until the application
    // asks again or the portal comes back.
    bool m_halted = false;
    bool m_busLost = false;
    // The portal's departures and returns, and a failure held back meanwhile.
    ServiceRecovery m_recovery;
};
