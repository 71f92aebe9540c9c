#pragma once

#include "ServiceRecovery.h"

#include <zu/core/ZObject.h>
#include <zu/core/ZPointer.h>
#include <zu/dbus/ZDBusConnection.h>
#include <zu/dbus/ZDBusError.h>
#include <zu/dbus/ZDBusObjectPath.h>
#include <zu/positioning/ZGeoPositionInfoSource.h>

#include <cstddef>
#include <cstdint>

class RoadOwner;
class ZDBusPendingCall;
class ZDBusPendingCallWatcher;

// LocationUpdated signals that may wait for a source at once, on either road.
// Each new one supersedes the older ones (the service lets their Location
// objects go soon), so beyond this a flood costs no memory: the oldest are
// dropped. Far above what a client that keeps up ever has waiting.
inline constexpr std::size_t LocationUpdateBacklog = 64;

// A service's accuracy levels for what the application prefers.
struct AccuracyLevels
{
    uint32_t none;
    uint32_t street;
    uint32_t exact;
};
// Compared as whole values: only the three named combinations ask for
// anything.
uint32_t accuracyForMethods(ZGeoPositionInfoSource::PositioningMethods methods,
                            const AccuracyLevels &levels);

// What the life cycles of both roads do: the client of GeoClue2
// (ClientLifecycle) and the session of the location portal (PortalLifecycle)
// are each made by one call, started by another, and go with the instance of
// the service that made them. This holds the one call in flight and its reply,
// the failures held back while the service may be leaving (ServiceRecovery),
// the calls abandoned and what follows when the service's owner changes or the
// bus is lost, and the giving back of what an instance made after it was no
// longer wanted. A road adds only its calls, its states and its log texts:
// advance() decides the next call, onReply() takes its answer.
//
// Owned by its road, which it calls back through the road's owner. Any of
// those calls may delete the owner, and this object with it: after each one
// it checks that it is still alive before it goes on.
class RoadLifecycle : public ZObject, private ServiceRecovery::Road
{
public:
    // The texts of one road, each used exactly as it stands.
    struct Texts
    {
        ServiceRecovery::Messages recovery;
        const char *departed;      // the instance left with the client; its name follows
        const char *leftBeforeUse; // an instance left before what it made could be used
        const char *busLost;
    };
    // Gives back (deletes, closes) what the instance `instance` made at
    // `made`; nobody waits for the answer.
    using GiveBack = void (*)(const ZDBusConnection &bus, const ZString &instance,
                              const ZDBusObjectPath &made);
    // What a life cycle knows of its service, one for each road (static).
    struct Service
    {
        const char *name; // its bus name
        GiveBack giveBack;
        Texts texts;
    };

    ~RoadLifecycle() override;
    RoadLifecycle(const RoadLifecycle &) = delete;
    RoadLifecycle &operator=(const RoadLifecycle &) = delete;

    // The application asked for positions: a failure raised earlier no
    // longer holds the road back.
    virtual void activate();
    // What the owner wants may have changed.
    void settle() { advance(); }

    // The service's owner changed (told by the road's service watch).
    void onOwnerChanged(const ZString &oldOwner, const ZString &newOwner);
    void onBusLost();

    // The service's departures and returns; its tests move its clock.
    ServiceRecovery &recovery() { return m_recovery; }

protected:
    RoadLifecycle(RoadOwner &owner, const ZDBusConnection &bus, const Service &service,
                  ServiceRecovery::Clock *clock = nullptr);

    // The one place that decides the next step.
    virtual void advance() = 0;
    // The answer to `call`, which is no longer in flight.
    virtual void onReply(int call, const ZDBusPendingCall &reply) = 0;
    // A failure of `call` that the service gave (not its departure).
    virtual void fail(int call, const ZDBusError &failure) = 0;
    // Whether `call` makes the client or session, to be given back when it
    // comes after it is no longer wanted.
    virtual bool makesServed(int call) const = 0;
    // The client or session went with its instance or the bus: dropped,
    // nothing sent. Whether there was one.
    virtual bool forgetServed() = 0;
    // No client or session, no call of its own in flight.
    virtual bool isIdle() const = 0;
    virtual void becomeIdle() = 0;
    // A failure that shows the service was never there (so not leaving).
    virtual bool isAbsence(const ZDBusError &) const { return false; }

    RoadOwner &owner() const { return m_owner; }
    const ZDBusConnection &bus() const { return m_bus; }
    const ServiceRecovery &recovery() const { return m_recovery; }
    bool isHalted() const { return m_halted; }
    // A failure was raised: nothing is made or started again until the
    // application asks again or the service comes back.
    void setHalted(bool halted) { m_halted = halted; }
    // The bus was lost (rather than never there).
    bool wasBusLost() const { return m_busLost; }

    void watch(int call, const ZDBusPendingCall &pending);
    bool isCallInFlight() const { return static_cast<bool>(m_watcher); }
    // Whether the decision waits: for a reply, or for a failure held back.
    bool isWaiting() const { return isCallInFlight() || m_recovery.isHoldingFailure(); }
    // A failure of `call`: held back when it may be the service leaving,
    // otherwise fail() at once.
    void onCallFailed(int call, const ZDBusError &failure);
    // The instance that answered `reply` (its unique name), the service's name
    // when the reply names none.
    ZString answeringInstance(const ZDBusPendingCall &reply) const;
    // The instance that made `made` is no longer the service (a notice of the
    // change is on its way, and the restart brings a new one): what it made
    // is given back, in case that instance is still there, and the road is
    // idle. Whether so.
    bool hasLeftBeforeUse(const ZString &instance, const ZDBusObjectPath &made);
    void giveBackAt(const ZString &instance, const ZDBusObjectPath &made) const;
    // What the call in flight will make is given back when it comes; for the
    // road's destruction.
    void giveBackWhenMade();
    // Raises `code` on the owner; false when that deleted this object.
    bool raise(ZGeoPositionInfoSource::Error code);

    bool isServiceReachable() const override;
    ZString serviceOwner() const override;

private:
    bool isReadyForRecovery() const override { return isIdle() && !m_watcher; }
    void onRecoveryBegun() override { m_halted = false; }
    void onFinished(ZDBusPendingCallWatcher *watcher);
    void abandonCalls();

    RoadOwner &m_owner;
    ZDBusConnection m_bus;
    const Service &m_service;
    // The one call in flight, if any.
    ZPointer<ZDBusPendingCallWatcher> m_watcher;
    int m_call = 0;
    bool m_halted = false;
    bool m_busLost = false;
    // The service's departures and returns, and a failure held back meanwhile.
    ServiceRecovery m_recovery;
};
