// The GeoClue2 Client's life cycle and the Location objects it announces.
#include "ZGeoPositionInfoSourceGeoclue2.h"

#include "GeoClueNames.h"
#include "LocationRecord.h"

#include <bus/OrgFreedesktopGeoClue2LocationInterface.h>
#include <bus/ReplyObjectPath.h>

#include <zu/core/ZCoreApplication.h>
#include <zu/core/ZDebug.h>
#include <zu/core/ZEnvironment.h>
#include <zu/core/ZTimer.h>
#include <zu/dbus/ZDBusConnection.h>
#include <zu/dbus/ZDBusPendingCallWatcher.h>
#include <zu/dbus/ZDBusServiceWatcher.h>

#include <optional>
#include <utility>

namespace {

using namespace GeoClue;

// LocationUpdated signals that may wait for the source at once. Each new one
// supersedes the older ones (the service lets their Location objects go
// soon), so beyond this a flood costs no memory: the oldest are dropped. Far
// above what a client that keeps up ever has waiting.
constexpr std::size_t LocationUpdateBacklog = 64;

// The service's name as the proxies take it, made once: a Location proxy is
// made for every position.
const ZString &serviceName()
{
    static const ZString name(ServiceName);
    return name;
}

// Compared as whole values: only the three named combinations ask for anything.
uint32_t accuracyLevelForMethods(ZGeoPositionInfoSource::PositioningMethods methods)
{
    switch (methods) {
    case ZGeoPositionInfoSource::NonSatellitePositioningMethods:
        return AccuracyStreet;
    case ZGeoPositionInfoSource::AllPositioningMethods:
    case ZGeoPositionInfoSource::SatellitePositioningMethods:
        return AccuracyExact;
    default:
        return AccuracyNone;
    }
}

} // namespace

bool ZGeoPositionInfoSourceGeoclue2::isClientWanted() const
{
    return running || requestTimer->isActive();
}

void ZGeoPositionInfoSourceGeoclue2::activateClient()
{
    if (!isClientWanted())
        return;
    if (client) {
        watchReply(client->Start(), &ZGeoPositionInfoSourceGeoclue2::onClientStarted);
        return;
    }
    acquireClient();
}

void ZGeoPositionInfoSourceGeoclue2::deactivateClient()
{
    if (requestTimer->isActive() || running || !client)
        return;
    // The proxy stays until the reply, whatever it says.
    watchReply(client->Stop(), &ZGeoPositionInfoSourceGeoclue2::onClientStopped);
}

void ZGeoPositionInfoSourceGeoclue2::acquireClient()
{
    const ZDBusPendingReply<ZDBusObjectPath> reply = manager.GetClient();
    ++acquiring;
    watchReply(reply, &ZGeoPositionInfoSourceGeoclue2::onClientAcquired);
}

// The watcher is a child of the source, so it goes with it and its reply is
// never handled by a source that is gone; the connection is direct and ends
// with the watcher. Every watcher is released here, with deferred deletion once
// its handler has run (unless the handler's work took the source, and the
// watcher with it, away).
void ZGeoPositionInfoSourceGeoclue2::watchReply(const ZDBusPendingCall &call, ReplyHandler handler)
{
    auto *watcher = new ZDBusPendingCallWatcher(call, this);
    ZObject::connect(
        watcher, &ZDBusPendingCallWatcher::finished, watcher,
        [source = this, handler](ZDBusPendingCallWatcher *finished) {
            const ZPointer<ZDBusPendingCallWatcher> alive(finished);
            (source->*handler)(finished);
            if (alive)
                alive.data()->deleteLater();
        },
        Zu::DirectConnection);
}

bool ZGeoPositionInfoSourceGeoclue2::applyClientSettings()
{
    if (!client)
        return false;
    ZString desktopId = zEnvironmentVariable("ZU_GEOCLUE_APP_DESKTOP_ID");
    if (desktopId.isEmpty())
        desktopId = ZCoreApplication::applicationName();
    if (desktopId.isEmpty()) {
        zCCritical(logCategory())
            << "Unable to configure the client due to the application desktop id is not set via "
               "ZU_GEOCLUE_APP_DESKTOP_ID envirorment variable or "
               "ZCoreApplication::applicationName";
        raiseError(AccessError);
        return false;
    }
    client->setDesktopId(desktopId);
    client->setTimeThreshold(static_cast<uint32_t>(updateInterval()) / 1000u);
    client->setRequestedAccuracyLevel(accuracyLevelForMethods(preferredPositioningMethods()));
    return true;
}

void ZGeoPositionInfoSourceGeoclue2::onClientAcquired(ZDBusPendingCallWatcher *watcher)
{
    const ZDBusPendingReply<ZDBusObjectPath> reply = *watcher;
    --acquiring;
    if (reply.isError()) {
        const ZDBusError failure = reply.error();
        zCWarning(logCategory()) << "Unable to obtain the client patch:"
                                 << (failure.name() + failure.message());
        raiseError(AccessError);
        // Once per departure of the service, so a service that cannot be
        // started again is asked only once more.
        if (acquiring == 0 && std::exchange(acquireAfterFailure, false) && isServiceReachable())
            acquireAgain();
        return;
    }

    const ZDBusObjectPath path = objectPathFromReplyArgument(reply.argumentAt(0));
    zCDebug(logCategory()) << "Client path is:" << path.path();

    delete client.data(); // replaced without a Stop
    auto *created = new OrgFreedesktopGeoClue2ClientInterface(ServiceName, path.path(),
                                                              ZDBusConnection::systemBus(), this);
    client = created;
    created->setSignalBacklogLimit("LocationUpdated", LocationUpdateBacklog);
    if (created->isValid()) {
        ZObject::connect(created, &OrgFreedesktopGeoClue2ClientInterface::LocationUpdated, this,
                         &ZGeoPositionInfoSourceGeoclue2::onLocationUpdated);
        if (applyClientSettings())
            activateClient(); // starts it only if it is still wanted
    } else {
        const ZDBusError failure = client->lastError();
        zCCritical(logCategory()) << "Unable to create the client object:" << failure.name()
                                  << failure.message();
        raiseError(AccessError);
        delete client.data();
    }
}

void ZGeoPositionInfoSourceGeoclue2::onClientStarted(ZDBusPendingCallWatcher *watcher)
{
    const ZDBusPendingReply<> reply = *watcher;
    if (reply.isError()) {
        const ZDBusError failure = reply.error();
        zCCritical(logCategory()) << "Unable to start the client:" << failure.name()
                                  << failure.message();
        raiseError(AccessError);
        delete client.data();
        return;
    }

    zCDebug(logCategory()) << "Client successfully started";
    // A client that already holds a location hands it on now; "/" means none yet.
    if (client) {
        const ZDBusObjectPath location = client->location();
        const ZString &path = location.path();
        if (!path.isEmpty() && path != ZString("/"))
            onLocationUpdated(ZDBusObjectPath(), location);
    }
}

void ZGeoPositionInfoSourceGeoclue2::onClientStopped(ZDBusPendingCallWatcher *watcher)
{
    const ZDBusPendingReply<> reply = *watcher;
    if (reply.isError()) {
        const ZDBusError failure = reply.error();
        zCCritical(logCategory()) << "Unable to stop the client:" << failure.name()
                                  << failure.message();
        raiseError(AccessError);
    } else {
        zCDebug(logCategory()) << "Client successfully stopped";
    }
    delete client.data(); // whatever has happened since the Stop was sent
}

// The Manager proxy tracks the service's owner already, so watching it costs
// no bus call.
void ZGeoPositionInfoSourceGeoclue2::watchService()
{
    auto *watcher = new ZDBusServiceWatcher(ServiceName, ZDBusConnection::systemBus(), this);
    ZObject::connect(watcher, &ZDBusServiceWatcher::serviceOwnerChanged, this,
                     &ZGeoPositionInfoSourceGeoclue2::onServiceOwnerChanged);
    ZObject::connect(watcher, &ZDBusServiceWatcher::connectionLost, this,
                     &ZGeoPositionInfoSourceGeoclue2::onBusLost);
}

void ZGeoPositionInfoSourceGeoclue2::onServiceOwnerChanged(const ZString &, const ZString &oldOwner,
                                                           const ZString &newOwner)
{
    // The Client object went with the service that made it: nothing to stop.
    if (!oldOwner.isEmpty() && client) {
        zCWarning(logCategory()) << "The location service left the bus; its client is gone:"
                                 << oldOwner;
        delete client.data();
    }
    if (!newOwner.isEmpty()) {
        acquireAgain();
        return;
    }
    // Gone. A GetClient on its way fails first; otherwise a service that the
    // bus starts on demand is started again by the next one.
    if (acquiring > 0)
        acquireAfterFailure = true;
    else if (isClientWanted() && !client && isServiceReachable())
        acquireAgain();
}

// A service that is back (or that the bus starts on demand) serves a client
// that is still wanted, if none is there or on its way.
void ZGeoPositionInfoSourceGeoclue2::acquireAgain()
{
    if (!isClientWanted() || client || acquiring > 0)
        return;
    zCDebug(logCategory()) << "Acquiring a new client from the location service";
    acquireClient();
}

bool ZGeoPositionInfoSourceGeoclue2::isServiceReachable() const
{
    const ZDBusConnection bus = manager.connection();
    return !bus.nameOwner(ServiceName).isEmpty() || bus.isActivatable(ServiceName);
}

void ZGeoPositionInfoSourceGeoclue2::onBusLost()
{
    if (!isClientWanted())
        return;
    zCCritical(logCategory()) << "Lost the connection to the system bus";
    delete client.data();
    raiseError(ClosedError);
}

void ZGeoPositionInfoSourceGeoclue2::onLocationUpdated(const ZDBusObjectPath &oldLocation,
                                                       const ZDBusObjectPath &newLocation)
{
    if (const std::size_t dropped = client ? client->takeDroppedSignalCount("LocationUpdated") : 0)
        zCDebug(logCategory()) << "Dropped superseded location updates:" << dropped;
    zCDebug(logCategory()) << "Old location object path:" << oldLocation.path();
    zCDebug(logCategory()) << "New location object path:" << newLocation.path();

    OrgFreedesktopGeoClue2LocationInterface location(serviceName(), newLocation.path(),
                                                     ZDBusConnection::systemBus(), this);
    std::optional<LocationRecord> record;
    if (location.isValid()) {
        record = readLocationRecord(location);
    } else {
        const ZDBusError failure = location.lastError();
        zCCritical(logCategory()) << "Unable to create the location object:" << failure.name()
                                  << failure.message();
    }
    // A Location that gives no position answers nothing: a pending single
    // request waits for the next one or for its timer, and what the source
    // knows stays as it is.
    if (record) {
        if (requestTimer->isActive())
            requestTimer->stop();
        lastPosition = record->position;
        satelliteFix = record->satelliteFix;
        positionReceived = true;
        positionUpdated.emit(lastPosition);
        zCDebug(logCategory()) << "New position:" << lastPosition;
    }
    deactivateClient();
}
