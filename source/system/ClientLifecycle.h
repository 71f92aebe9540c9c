#pragma once

#include "RoadLifecycle.h"

#include <bus/OrgFreedesktopGeoClue2ClientInterface.h>

#include <zu/core/ZPointer.h>
#include <zu/dbus/ZDBusError.h>
#include <zu/dbus/ZDBusObjectPath.h>

#include <string_view>

class OrgFreedesktopGeoClue2ManagerInterface;
class SystemRoad;

// The one GeoClue2 Client of a source, from its creation on the service to
// its deletion there. Its state is explicit and advance() is the one place
// that decides the next call: whenever no call is in flight, it compares the
// state with what the owner wants (isPositionWanted) and makes the one call
// that brings them closer. So whatever the order of the source's requests,
// the replies and the service's restarts, once the calls settle a source that
// wants positions has a started client, and one that wants none has none.
//
// Owned by its road (SystemRoad), which configures a new client and reads the
// Locations that the client announces.
class ClientLifecycle : public RoadLifecycle
{
public:
    enum class State
    {
        Idle,      // no client on the service
        Acquiring, // CreateClient (or GetClient) in flight
        Ready,     // a client, not started
        Starting,  // Start in flight
        Started,   // the client sends LocationUpdated
        Stopping,  // Stop in flight
    };

    ClientLifecycle(SystemRoad &road, RoadOwner &owner,
                    OrgFreedesktopGeoClue2ManagerInterface &manager,
                    ServiceRecovery::Clock *clock = nullptr);
    // Gives a client of the source's own back to the service; sends no Stop.
    ~ClientLifecycle() override;

    State state() const { return m_state; }
    // The current Client proxy, null while there is none.
    OrgFreedesktopGeoClue2ClientInterface *client() const { return m_client.data(); }

    // Whether `location` is the object that was last handed on for this
    // client: the service announces the same fix by LocationUpdated and in
    // the Location property that a start reads.
    bool wasHandedOn(std::string_view location) const;
    // A position came from `location`: it is not handed on again, and the
    // service's recovery counts from here.
    void handedOn(const ZDBusObjectPath &location);

private:
    enum Call
    {
        Acquire,
        Start,
        Stop
    };

    void advance() override;
    void onReply(int call, const ZDBusPendingCall &reply) override;
    void fail(int call, const ZDBusError &failure) override;
    bool makesServed(int call) const override;
    bool forgetServed() override;
    bool isIdle() const override { return m_state == State::Idle; }
    void becomeIdle() override { m_state = State::Idle; }
    void renew() override { acquireClient(); }

    void acquireClient();
    void startClient();
    void stopClient();
    void giveBack();
    void onClientAcquired(const ZDBusPendingCall &reply);
    void onClientStarted(const ZDBusPendingCall &reply);
    void onClientStopped(const ZDBusPendingCall &reply);
    void makeClient(const ZDBusObjectPath &path, const ZString &service);
    void dropClient();
    // Whether this life cycle counts among the users of the shared client
    // that started it (a Start sent or answered).
    void useSharedStart(bool using_);

    SystemRoad &m_road;
    OrgFreedesktopGeoClue2ManagerInterface &m_manager;
    State m_state = State::Idle;
    ZPointer<OrgFreedesktopGeoClue2ClientInterface> m_client;
    // The service knows no CreateClient (before 2.5): its one shared client
    // of this connection is taken, and never deleted; it is stopped only by
    // the last source of the process that started it.
    bool m_sharedClient = false;
    bool m_usesSharedStart = false;
    ZDBusObjectPath m_handedOn;
};
