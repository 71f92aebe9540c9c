#pragma once

#include <zu/core/ZObject.h>
#include <zu/core/ZString.h>
#include <zu/dbus/ZDBusError.h>

#include <functional>

class RoadOwner;
class ZTimer;

// What both roads do when the service they depend on (GeoClue2 on the system
// bus, the location portal on the session bus) leaves the bus and comes back:
// a failed call that may be the service leaving is held back until its
// NameOwnerChanged has had time to arrive, and a service that is back (or
// that the bus starts on demand) gets a new client at once, then after 1 s,
// 2 s, ... up to a minute for each further recovery that brought no position,
// so that a service in a crash loop is not asked hundreds of times a second.
// After a few such recoveries in a row the road says so once.
//
// A member of its road's life cycle (RoadLifecycle), which makes the new
// client or session; it asks the road's owner whether positions are wanted,
// and raises the owner's error when the service keeps leaving. Its two waits
// run on the event loop's timers, or on a clock that its tests give it.
class ServiceRecovery : public ZObject
{
public:
    // The two waits of a recovery. The clock calls onWaitOver when one is over.
    class Clock
    {
    public:
        enum class Wait
        {
            DepartureGrace, // a failure held back for its owner change
            RecoveryPause,  // before the next client or session
        };
        virtual void start(Wait wait, int ms) = 0;
        virtual void stop(Wait wait) = 0;
        virtual bool isActive(Wait wait) const = 0;
        virtual ~Clock() = default;
    };

    // What a recovery asks of its road.
    class Road
    {
    public:
        // Nothing stands in the way of a new client or session: there is
        // none, and no call is in flight.
        virtual bool isReadyForRecovery() const = 0;
        // The service has an owner or the bus starts it on demand.
        virtual bool isServiceReachable() const = 0;
        // The service's owner now (its unique name); empty when it has none.
        virtual ZString serviceOwner() const = 0;
        // A recovery begins: a failure raised earlier no longer holds the
        // road back.
        virtual void onRecoveryBegun() = 0;
        // The pause is over: the new client or session is asked for.
        virtual void renew() = 0;

    protected:
        ~Road() = default;
    };

    // The log texts of one road, each used exactly as it stands.
    struct Messages
    {
        const char *absent;       // gone, and nobody starts it on demand
        const char *keepsLeaving; // the recoveries keep bringing no position
        const char *renewing;     // the pause is over
    };

    // Without a clock, the event loop's timers.
    ServiceRecovery(RoadOwner &owner, Road &road, const Messages &messages, Clock *clock = nullptr);
    ServiceRecovery(const ServiceRecovery &) = delete;
    ServiceRecovery &operator=(const ServiceRecovery &) = delete;

    // A call goes out: its failure counts as the service's own only as long
    // as the service keeps the owner it has now.
    void noteCallOwner();
    // Holds `failure` back when it may be the service leaving the bus (its
    // owner changed since the call went out, or the bus says that nobody
    // answered): `fail` runs when the owner change has not come within the
    // grace. Whether it was held.
    bool holdIfDeparture(const ZDBusError &failure, std::function<void()> fail);
    bool isHoldingFailure() const { return static_cast<bool>(m_heldFailure); }
    // The service has gone: a failure held back belongs to that departure.
    void dropHeldFailure();

    // What follows a change of the service's owner, once the road has let go
    // of what went with the old one.
    void onOwnerChanged(const ZString &newOwner);
    // Why a recovery is due: the service's name has a new owner (or none),
    // or the service, still there, ended the session.
    enum class Cause
    {
        ServiceLeft,
        SessionClosed,
    };
    // A service that may serve again: a new client or session after the
    // pause that the recoveries without a position have earned.
    void recover(Cause cause = Cause::ServiceLeft);
    bool isPausing() const;
    // The bus is gone: no recovery is due any more.
    void stop();
    // A position came: the next recovery is at once again.
    void onPosition();
    // The road's own warnings of a departure stay quiet once the service
    // keeps leaving, which the road has said.
    bool isReportingDepartures() const;

    // The clock's call: `wait` is over.
    void onWaitOver(Clock::Wait wait);

private:
    void onDepartureGraceOver();
    void onRecoveryDue();

    // The waits on the test's clock, or on the event loop's timers (the
    // real road's, kept here: a clock object of its own would cost every
    // source).
    void startWait(Clock::Wait wait, int ms);
    void stopWait(Clock::Wait wait);
    bool isWaiting(Clock::Wait wait) const;
    ZTimer *&timer(Clock::Wait wait);
    ZTimer *timer(Clock::Wait wait) const;

    RoadOwner &m_owner;
    Road &m_road;
    const Messages &m_messages;         // a road's own, static
    Clock *m_clock;                     // the test's; null on the event loop
    ZTimer *m_departureGrace = nullptr; // made when first started
    ZTimer *m_recoveryPause = nullptr;  // made when first started
    // The service's owner when the last call went out.
    ZString m_callOwner;
    std::function<void()> m_heldFailure;

    // Recoveries since the last position: each waits longer than the one before.
    int m_recoveries = 0;
    bool m_recoveryFailureRaised = false;
    bool m_absenceReported = false;
};
