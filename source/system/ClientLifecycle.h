#pragma once

#include "ServiceRecovery.h"

#include <bus/OrgFreedesktopGeoClue2ClientInterface.h>

#include <zu/core/ZObject.h>
#include <zu/core/ZPointer.h>
#include <zu/dbus/ZDBusError.h>
#include <zu/dbus/ZDBusObjectPath.h>

#include <memory>

class OrgFreedesktopGeoClue2LocationInterface;
class OrgFreedesktopGeoClue2ManagerInterface;
class ZDBusPendingCall;
class ZDBusPendingCallWatcher;
class ZGeoPositionInfoSourceGeoclue2;

// The one GeoClue2 Client of a source, from its creation on the service to
// its deletion there. Its state is explicit and advance() is the one place
// that decides the next call: whenever no call is in flight, it compares the
// state with what the source wants (isClientWanted) and makes the one call
// that brings them closer. So whatever the order of the source's requests,
// the replies and the service's restarts, once the calls settle a source that
// wants positions has a started client, and one that wants none has none.
//
// Owned by its source, which it calls back (settings, locations, errors).
// Any of those calls may delete the source, and this object with it: after
// each one it checks that it is still alive before it goes on.
class ClientLifecycle : public ZObject, private ServiceRecovery::Road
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

    ClientLifecycle(ZGeoPositionInfoSourceGeoclue2 &source,
                    OrgFreedesktopGeoClue2ManagerInterface &manager);
    // Gives a client of the source's own back to the service; sends no Stop.
    ~ClientLifecycle() override;
    ClientLifecycle(const ClientLifecycle &) = delete;
    ClientLifecycle &operator=(const ClientLifecycle &) = delete;

    State state() const { return m_state; }
    // The current Client proxy, null while there is none.
    OrgFreedesktopGeoClue2ClientInterface *client() const { return m_client.data(); }

    // The application asked for positions: a failure raised earlier no
    // longer holds the client back.
    void activate();
    // What the source wants may have changed.
    void settle() { advance(); }

    // Whether `location` is the object that was last handed on for this
    // client: the service announces the same fix by LocationUpdated and in
    // the Location property that a start reads.
    bool wasHandedOn(const ZDBusObjectPath &location) const;
    // A position came from `location`: it is not handed on again, and the
    // service's recovery counts from here.
    void handedOn(const ZDBusObjectPath &location);
    // A proxy of the Location object at `path` for the reads of one position:
    // the spare kept from the last position, pointed at the new object, or a
    // new one. The caller owns it while it reads (the reads wait on the bus,
    // and a new client meanwhile must not take it away) and hands it back
    // with keepLocation.
    std::unique_ptr<OrgFreedesktopGeoClue2LocationInterface> takeLocation(const ZString &service,
                                                                          const ZString &path);
    // Kept as the spare for the next position while `readFor` (null when
    // gone) is still the current client; dropped otherwise.
    void keepLocation(std::unique_ptr<OrgFreedesktopGeoClue2LocationInterface> location,
                      const OrgFreedesktopGeoClue2ClientInterface *readFor);

    void onServiceOwnerChanged(const ZString &oldOwner, const ZString &newOwner);
    void onBusLost();

private:
    enum class Call
    {
        Acquire,
        Start,
        Stop
    };

    void advance();
    void acquireClient();
    void startClient();
    void stopClient();
    void giveBack();
    void watch(Call call, const ZDBusPendingCall &pending);
    void onReply(ZDBusPendingCallWatcher *watcher);
    void onClientAcquired(ZDBusPendingCallWatcher *watcher);
    void onClientStarted(ZDBusPendingCallWatcher *watcher);
    void onClientStopped(ZDBusPendingCallWatcher *watcher);
    void makeClient(const ZDBusObjectPath &path, const ZString &service);
    void dropClient();
    void abandonCalls();

    // A failed call that may be the service leaving the bus, with the
    // NameOwnerChanged that says so still on its way: held back briefly.
    bool holdForDeparture(Call call, const ZDBusError &failure);
    void fail(Call call, const ZDBusError &failure);

    // What the service's recovery asks of this road.
    bool isReadyForRecovery() const override;
    bool isServiceReachable() const override;
    void onRecoveryBegun() override;
    void renew() override;

    ZGeoPositionInfoSourceGeoclue2 &m_source;
    OrgFreedesktopGeoClue2ManagerInterface &m_manager;
    State m_state = State::Idle;
    ZPointer<OrgFreedesktopGeoClue2ClientInterface> m_client;
    // The one call in flight, if any.
    ZPointer<ZDBusPendingCallWatcher> m_watcher;
    Call m_call = Call::Acquire;
    // The service knows no CreateClient (before 2.5): its one shared client
    // of this connection is taken, and never deleted.
    bool m_sharedClient = false;
    // A failure was raised: nothing is acquired or started again until the
    // application asks again or the service comes back.
    bool m_halted = false;
    ZDBusObjectPath m_handedOn;
    // The Location proxy of the last position, shared by every source of the
    // process (see sharedLocationSpare()).
    struct LocationSpare;
    std::shared_ptr<LocationSpare> m_locationSpare;
    // The service's departures and returns, and a failure held back meanwhile.
    ServiceRecovery m_recovery;
};
