// What the source does for its Client (settings, the service's restarts) and
// the Location objects the Client announces.
#include "ZGeoPositionInfoSourceGeoclue2.h"

#include "ClientLifecycle.h"
#include "GeoClueNames.h"
#include "LocationRecord.h"
#include "PortalLifecycle.h"
#include "SharedWhileHeld.h"

#include <bus/OrgFreedesktopGeoClue2LocationInterface.h>

#include <zu/core/ZCoreApplication.h>
#include <zu/core/ZDebug.h>
#include <zu/core/ZEnvironment.h>
#include <zu/core/ZPointer.h>
#include <zu/core/ZTimer.h>
#include <zu/dbus/ZDBusConnection.h>
#include <zu/dbus/ZDBusServiceWatcher.h>

#include <optional>
#include <vector>

namespace {

using namespace GeoClue;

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
    return m_running || isRequestPending();
}

// Called right after m_running was set or m_requestTimer started.
void ZGeoPositionInfoSourceGeoclue2::activateClient()
{
    if (isClientWanted())
        m_portal ? m_portal->activate() : m_lifecycle->activate();
}

// Called right after m_running was cleared, m_requestTimer fired or a position
// arrived: the client is stopped once nothing wants it any more.
void ZGeoPositionInfoSourceGeoclue2::deactivateClient()
{
    m_portal ? m_portal->settle() : m_lifecycle->settle();
}

bool ZGeoPositionInfoSourceGeoclue2::applyClientSettings()
{
    OrgFreedesktopGeoClue2ClientInterface *client = m_lifecycle->client();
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
        m_report.noteFailure("desktop-id", ZString(), ZString());
        raiseError(AccessError);
        return false;
    }
    writeClientSetting("DesktopId", client->setDesktopId(desktopId));
    writeClientSetting("TimeThreshold",
                       client->setTimeThreshold(static_cast<uint32_t>(updateInterval()) / 1000u));
    writeClientSetting(
        "RequestedAccuracyLevel",
        client->setRequestedAccuracyLevel(accuracyLevelForMethods(preferredPositioningMethods())));
    return true;
}

// A refused setting is said, not raised: the client may still serve, and if
// it cannot, its Start says so.
void ZGeoPositionInfoSourceGeoclue2::writeClientSetting(const char *property, bool written)
{
    if (written)
        return;
    const ZDBusError failure = m_lifecycle->client()->lastError();
    m_report.noteRefusedSetting(property, failure.name(), failure.message());
    zCWarning(logCategory()) << "Unable to set the client property:" << ZString(property)
                             << failure.name() << failure.message();
}

// The sources of a process share one watcher of the service: the connection
// tells each watcher of every owner change, so a watcher per source cost each
// source an object, its copy of the name, its two connections and a posted
// call per change. The one watcher tells the sources in the order they began
// to listen; any of them may delete others, or a source may make new ones,
// while it is told. It goes with the last source. The Manager proxy tracks the
// service's owner already, so watching it costs no bus call.
struct ZGeoPositionInfoSourceGeoclue2::ServiceWatch
{
    ServiceWatch() : watcher(serviceName(), ZDBusConnection::systemBus())
    {
        ZObject::connect(
            &watcher, &ZDBusServiceWatcher::serviceOwnerChanged, &watcher,
            [this](const ZString &service, const ZString &oldOwner, const ZString &newOwner) {
                for (Source *source : listening())
                    if (source)
                        source->onServiceOwnerChanged(service, oldOwner, newOwner);
            });
        ZObject::connect(&watcher, &ZDBusServiceWatcher::connectionLost, &watcher, [this] {
            for (Source *source : listening())
                if (source)
                    source->onBusLost();
        });
    }

    static std::shared_ptr<ServiceWatch> shared()
    {
        static std::weak_ptr<ServiceWatch> current;
        return sharedWhileHeld(current, [] { return new ServiceWatch; });
    }

    using Source = ZGeoPositionInfoSourceGeoclue2;
    // The sources listening now, each as long as it lives. Read before any is
    // told: the last one's deletion deletes this watch.
    std::vector<ZPointer<Source>> listening() const { return {sources.begin(), sources.end()}; }

    ZDBusServiceWatcher watcher;
    std::vector<Source *> sources;
};

// A change comes off the bus before the watcher tells of it from the loop; a
// source that begins to listen between the two already starts from the new
// owner (its calls go there). So the source takes in only the changes that
// start from the owner it knows, and the loss of a bus that was up when it
// began, as a watcher of its own would.
void ZGeoPositionInfoSourceGeoclue2::watchService()
{
    const ZDBusConnection bus = ZDBusConnection::systemBus();
    m_serviceWatch = ServiceWatch::shared();
    m_serviceWatch->sources.push_back(this);
    m_serviceOwner = bus.nameOwner(serviceName());
    m_busWatched = bus.isConnected();
}

void ZGeoPositionInfoSourceGeoclue2::unwatchService()
{
    if (m_serviceWatch)
        std::erase(m_serviceWatch->sources, this);
    m_serviceWatch.reset();
}

void ZGeoPositionInfoSourceGeoclue2::onServiceOwnerChanged(const ZString &, const ZString &oldOwner,
                                                           const ZString &newOwner)
{
    if (!m_busWatched || oldOwner != m_serviceOwner)
        return; // from before this source listened
    m_serviceOwner = newOwner;
    m_lifecycle->onServiceOwnerChanged(oldOwner, newOwner);
}

void ZGeoPositionInfoSourceGeoclue2::onBusLost()
{
    if (m_busWatched)
        m_lifecycle->onBusLost();
}

void ZGeoPositionInfoSourceGeoclue2::onLocationUpdated(const ZDBusObjectPath &oldLocation,
                                                       const ZDBusObjectPath &newLocation)
{
    OrgFreedesktopGeoClue2ClientInterface *client = m_lifecycle->client();
    if (const std::size_t dropped = client ? client->takeDroppedSignalCount("LocationUpdated") : 0)
        zCDebug(logCategory()) << "Dropped superseded location updates:" << dropped;
    // The fix of a start comes twice, as the client's Location and as its
    // LocationUpdated: it is handed on once.
    if (m_lifecycle->wasHandedOn(newLocation))
        return;
    zCDebug(logCategory()) << "Old location object path:" << oldLocation.path();
    zCDebug(logCategory()) << "New location object path:" << newLocation.path();

    std::optional<LocationRecord> record;
    {
        // Read from the instance that made the client, as the client is. The
        // proxy is no child of the source, and this function holds it while
        // it reads: the reads wait on the bus, where the client may change.
        const ZPointer<OrgFreedesktopGeoClue2ClientInterface> readFor(client);
        std::unique_ptr<OrgFreedesktopGeoClue2LocationInterface> location =
            m_lifecycle->takeLocation(client ? client->service() : serviceName(),
                                      newLocation.path());
        if (location->isValid()) {
            record = readLocationRecord(*location);
        } else {
            const ZDBusError failure = location->lastError();
            zCCritical(logCategory())
                << "Unable to create the location object:" << failure.name() << failure.message();
        }
        m_lifecycle->keepLocation(std::move(location), readFor.data());
    }
    // A Location that gives no position answers nothing: a pending single
    // request waits for the next one or for its timer, and what the source
    // knows stays as it is.
    if (record) {
        m_lifecycle->handedOn(newLocation);
        if (!handOn(*record))
            return;
    }
    deactivateClient();
}

bool ZGeoPositionInfoSourceGeoclue2::handOn(const LocationRecord &record)
{
    if (isRequestPending())
        m_requestTimer->stop();
    m_lastPosition = record.position;
    m_satelliteFix = record.satelliteFix;
    m_positionReceived = true;
    m_report.reach(ClientReport::Stage::Positioned);
    const ZPointer<ZGeoPositionInfoSourceGeoclue2> alive(this);
    positionUpdated.emit(m_lastPosition);
    if (!alive)
        return false;
    zCDebug(logCategory()) << "New position:" << m_lastPosition;
    return true;
}
