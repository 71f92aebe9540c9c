#include "ServiceRecovery.h"

#include "ClientReport.h"
#include "LogCategory.h"
#include "RoadOwner.h"

#include <zu/core/ZDebug.h>
#include <zu/core/ZPointer.h>
#include <zu/core/ZTimer.h>

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

// How long a failure that looks like the service leaving waits for the bus
// daemon's NameOwnerChanged, which it sends at about the same time.
constexpr int DepartureGraceMs = 300;

// The first recovery is at once, then 1 s doubling to a minute. After this
// many without a position between them, the road says so once.
constexpr int FirstRecoveryPauseMs = 1000;
constexpr int LongestRecoveryPauseMs = 60000;
constexpr int RecoveriesBeforeFailure = 4;

// Errors that the bus daemon (or sd-bus) gives for a call whose recipient has
// gone, or was never there.
bool mayBeDeparture(const ZDBusError &failure)
{
    static constexpr const char *names[] = {
        "org.freedesktop.DBus.Error.NoReply", "org.freedesktop.DBus.Error.ServiceUnknown",
        "org.freedesktop.DBus.Error.NameHasNoOwner", "org.freedesktop.DBus.Error.Disconnected"};
    return std::any_of(std::begin(names), std::end(names),
                       [&](const char *name) { return failure.name() == ZString(name); });
}

const char *recoveryCauseName(ServiceRecovery::Cause cause)
{
    return cause == ServiceRecovery::Cause::SessionClosed
               ? "zu.positioning.geoclue2.Recovery.SessionsClosed"
               : "zu.positioning.geoclue2.Recovery.ServiceLeft";
}

int recoveryPause(int recoveries)
{
    if (recoveries == 0)
        return 0;
    const int doublings = std::min(recoveries - 1, 6);
    return std::min(FirstRecoveryPauseMs << doublings, LongestRecoveryPauseMs);
}

} // namespace

ServiceRecovery::ServiceRecovery(RoadOwner &owner, Road &road, const Messages &messages,
                                 Clock *clock)
    : m_owner(owner), m_road(road), m_messages(messages), m_clock(clock)
{}

// The two timers are made when first started: most sources never see the
// service leave, and a timer costs each an object and a connection.
void ServiceRecovery::startWait(Clock::Wait wait, int ms)
{
    if (m_clock) {
        m_clock->start(wait, ms);
        return;
    }
    ZTimer *&made = timer(wait);
    if (!made) {
        made = new ZTimer(this);
        made->setSingleShot(true);
        ZObject::connect(made, &ZTimer::timeout, this, [this, wait] { onWaitOver(wait); });
    }
    made->start(ms);
}

void ServiceRecovery::stopWait(Clock::Wait wait)
{
    if (m_clock)
        m_clock->stop(wait);
    else if (ZTimer *made = timer(wait))
        made->stop();
}

bool ServiceRecovery::isWaiting(Clock::Wait wait) const
{
    if (m_clock)
        return m_clock->isActive(wait);
    const ZTimer *made = timer(wait);
    return made && made->isActive();
}

ZTimer *&ServiceRecovery::timer(Clock::Wait wait)
{
    return wait == Clock::Wait::DepartureGrace ? m_departureGrace : m_recoveryPause;
}

ZTimer *ServiceRecovery::timer(Clock::Wait wait) const
{
    return wait == Clock::Wait::DepartureGrace ? m_departureGrace : m_recoveryPause;
}

void ServiceRecovery::onWaitOver(Clock::Wait wait)
{
    if (wait == Clock::Wait::DepartureGrace)
        onDepartureGraceOver();
    else
        onRecoveryDue();
}

void ServiceRecovery::noteCallOwner()
{
    m_callOwner = m_road.serviceOwner();
}

// An owner that has changed since the call went out is a restart whose notice
// is on its way from the loop (the connection knows of it first). A call sent
// to a name without an owner went to whoever the bus started for it.
bool ServiceRecovery::holdIfDeparture(const ZDBusError &failure, std::function<void()> fail)
{
    const ZString owner = m_road.serviceOwner();
    const bool serviceLeftSinceTheCall =
        m_callOwner.isEmpty() ? owner.isEmpty() : owner != m_callOwner;
    if (!serviceLeftSinceTheCall && !mayBeDeparture(failure))
        return false;
    m_heldFailure = std::move(fail);
    startWait(Clock::Wait::DepartureGrace, DepartureGraceMs);
    return true;
}

void ServiceRecovery::dropHeldFailure()
{
    m_heldFailure = nullptr;
    stopWait(Clock::Wait::DepartureGrace);
}

void ServiceRecovery::onDepartureGraceOver()
{
    if (!m_heldFailure)
        return;
    // Taken out first: the failure may make the next call, and hold its own.
    const std::function<void()> fail = std::exchange(m_heldFailure, nullptr);
    fail();
}

void ServiceRecovery::onOwnerChanged(const ZString &newOwner)
{
    if (!newOwner.isEmpty()) {
        m_absenceReported = false;
        recover();
        return;
    }
    if (!m_owner.isPositionWanted())
        return;
    // Gone. A service that the bus starts on demand is started again by the
    // next call; for any other, the road waits and says so once.
    if (m_road.isServiceReachable()) {
        recover();
    } else if (!std::exchange(m_absenceReported, true) && isReportingDepartures()) {
        zCWarning(logCategory()) << m_messages.absent;
    }
}

void ServiceRecovery::recover(Cause cause)
{
    if (!m_owner.isPositionWanted() || !m_road.isReadyForRecovery())
        return;
    m_road.onRecoveryBegun();
    const int pause = recoveryPause(m_recoveries);
    ++m_recoveries;
    if (m_recoveries == RecoveriesBeforeFailure && !m_recoveryFailureRaised) {
        m_recoveryFailureRaised = true;
        zCCritical(logCategory()) << m_messages.keepsLeaving;
        // The report names the cause, so that a program can tell a crashing
        // service from one that keeps ending its sessions.
        m_owner.report().noteFailure("recovery", ZString(recoveryCauseName(cause)), ZString());
        const ZPointer<ServiceRecovery> alive(this);
        m_owner.raiseError(ZGeoPositionInfoSource::AccessError);
        if (!alive)
            return;
    }
    startWait(Clock::Wait::RecoveryPause, pause);
}

void ServiceRecovery::onRecoveryDue()
{
    if (!m_road.isReadyForRecovery() || !m_owner.isPositionWanted())
        return;
    zCDebug(logCategory()) << m_messages.renewing;
    m_road.renew();
}

bool ServiceRecovery::isPausing() const
{
    return isWaiting(Clock::Wait::RecoveryPause);
}

void ServiceRecovery::stop()
{
    stopWait(Clock::Wait::RecoveryPause);
}

void ServiceRecovery::onPosition()
{
    m_recoveries = 0;
    m_recoveryFailureRaised = false;
}

bool ServiceRecovery::isReportingDepartures() const
{
    return m_recoveries < RecoveriesBeforeFailure;
}
