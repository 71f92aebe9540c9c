#include "RoadLifecycle.h"

#include "ClientReport.h"
#include "LogCategory.h"
#include "RoadOwner.h"

#include <bus/ReplyObjectPath.h>

#include <zu/core/ZCoreApplication.h>
#include <zu/core/ZDebug.h>
#include <zu/dbus/ZDBusPendingCallWatcher.h>
#include <zu/dbus/ZDBusPendingReply.h>

namespace {

// Gives back what a call still on its way brings, for a road that is gone or
// has moved on by then; lives until that reply, as a child of the
// application.
void giveBackOnArrival(const ZDBusPendingCall &pending, const ZDBusConnection &bus,
                       RoadLifecycle::GiveBack giveBack)
{
    auto *watcher = new ZDBusPendingCallWatcher(pending, ZCoreApplication::instance());
    ZObject::connect(
        watcher, &ZDBusPendingCallWatcher::finished, watcher,
        [bus, giveBack](ZDBusPendingCallWatcher *finished) {
            const ZDBusPendingReply<ZDBusObjectPath> reply = *finished;
            if (!reply.isError() && finished->replySender().startsWith(":"))
                giveBack(bus, finished->replySender(),
                         objectPathFromReplyArgument(reply.argumentAt(0)));
            finished->deleteLater();
        },
        Zu::DirectConnection);
}

} // namespace

uint32_t accuracyForMethods(ZGeoPositionInfoSource::PositioningMethods methods,
                            const AccuracyLevels &levels)
{
    switch (methods) {
    case ZGeoPositionInfoSource::NonSatellitePositioningMethods:
        return levels.street;
    case ZGeoPositionInfoSource::AllPositioningMethods:
    case ZGeoPositionInfoSource::SatellitePositioningMethods:
        return levels.exact;
    default:
        return levels.none;
    }
}

RoadLifecycle::RoadLifecycle(RoadOwner &owner, const ZDBusConnection &bus, const Service &service,
                             ServiceRecovery::Clock *clock)
    : m_owner(owner), m_bus(bus), m_service(service),
      m_recovery(owner, *this, service.texts.recovery, clock)
{}

RoadLifecycle::~RoadLifecycle() = default;

void RoadLifecycle::activate()
{
    m_halted = false;
    advance();
}

// The watcher is a child of this object, so it goes with it (and with the
// owner) and its reply is never handled by an object that is gone.
void RoadLifecycle::watch(int call, const ZDBusPendingCall &pending)
{
    m_call = call;
    m_recovery.noteCallOwner();
    auto *watcher = new ZDBusPendingCallWatcher(pending, this);
    m_watcher = watcher;
    ZObject::connect(
        watcher, &ZDBusPendingCallWatcher::finished, watcher,
        [this](ZDBusPendingCallWatcher *finished) { onFinished(finished); }, Zu::DirectConnection);
}

void RoadLifecycle::onFinished(ZDBusPendingCallWatcher *watcher)
{
    // Released before the handler runs: the handler may make the next call,
    // or its callbacks may delete the owner and this object with it.
    m_watcher.clear();
    watcher->deleteLater();
    onReply(m_call, *watcher);
}

void RoadLifecycle::onCallFailed(int call, const ZDBusError &failure)
{
    const bool held =
        !isAbsence(failure) &&
        m_recovery.holdIfDeparture(failure, [this, call, failure] { fail(call, failure); });
    if (!held)
        fail(call, failure);
}

ZString RoadLifecycle::answeringInstance(const ZDBusPendingCall &reply) const
{
    const ZString &sender = reply.replySender();
    return sender.startsWith(":") ? sender : ZString(m_service.name);
}

bool RoadLifecycle::hasLeftBeforeUse(const ZString &instance, const ZDBusObjectPath &made)
{
    if (!instance.startsWith(":") || serviceOwner() == instance)
        return false;
    zCDebug(logCategory()) << m_service.texts.leftBeforeUse;
    giveBackAt(instance, made);
    becomeIdle();
    return true;
}

void RoadLifecycle::giveBackAt(const ZString &instance, const ZDBusObjectPath &made) const
{
    m_service.giveBack(m_bus, instance, made);
}

void RoadLifecycle::giveBackWhenMade()
{
    if (m_watcher && makesServed(m_call))
        giveBackOnArrival(*m_watcher, m_bus, m_service.giveBack);
}

bool RoadLifecycle::raise(ZGeoPositionInfoSource::Error code)
{
    const ZPointer<RoadLifecycle> alive(this);
    m_owner.raiseError(code);
    return static_cast<bool>(alive);
}

// Calls to a service that has gone are of no more use: their watchers go, so
// that their replies (errors from the bus daemon) are never handled. A call
// that makes a client or session may have reached the next instance instead:
// what it made there is given back.
void RoadLifecycle::abandonCalls()
{
    giveBackWhenMade();
    delete m_watcher.data();
    m_watcher.clear();
    m_recovery.dropHeldFailure();
}

void RoadLifecycle::onOwnerChanged(const ZString &oldOwner, const ZString &newOwner)
{
    if (!oldOwner.isEmpty()) {
        // What the instance made went with it: nothing to stop or give back,
        // and a call on its way is answered by nobody.
        abandonCalls();
        if (forgetServed() && m_recovery.isReportingDepartures())
            zCWarning(logCategory()) << m_service.texts.departed << oldOwner;
        becomeIdle();
    }
    m_recovery.onOwnerChanged(newOwner);
}

void RoadLifecycle::onBusLost()
{
    const bool wanted = m_owner.isPositionWanted();
    abandonCalls();
    forgetServed();
    m_recovery.stop();
    becomeIdle();
    m_busLost = true;
    if (!wanted)
        return;
    zCCritical(logCategory()) << m_service.texts.busLost;
    m_owner.report().noteFailure("bus", ZString(), ZString());
    m_halted = true;
    m_owner.raiseError(ZGeoPositionInfoSource::ClosedError);
}

// A service that the bus starts on demand is started again by the next call.
bool RoadLifecycle::isServiceReachable() const
{
    return m_bus.isConnected() &&
           (!serviceOwner().isEmpty() || m_bus.isActivatable(ZString(m_service.name)));
}

ZString RoadLifecycle::serviceOwner() const
{
    return m_bus.nameOwner(ZString(m_service.name));
}
