// The road by GeoClue2: the source's client and its settings, the service's
// restarts, and the Location objects the client announces.
#include "SystemRoad.h"

#include "ClientLifecycle.h"
#include "ClientReport.h"
#include "GeoClueLocationValues.h"
#include "GeoClueNames.h"
#include "LocationRecord.h"
#include "LogCategory.h"
#include "RoadOwner.h"
#include "SharedWhileHeld.h"

#include <bus/OrgFreedesktopGeoClue2LocationInterface.h>
#include <bus/OrgFreedesktopGeoClue2ManagerInterface.h>

#include <zu/core/ZCoreApplication.h>
#include <zu/core/ZDebug.h>
#include <zu/core/ZEnvironment.h>
#include <zu/core/ZPointer.h>
#include <zu/dbus/ZDBusConnection.h>
#include <zu/dbus/ZDBusServiceWatcher.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

using namespace GeoClue;

constexpr AccuracyLevels ClientAccuracy{AccuracyNone, AccuracyStreet, AccuracyExact};

// The reads of one position share this deadline, whatever the connection's
// method-call timeout (25 s unless set): a service that leaves one read
// unanswered must not hold the application's thread for that long per
// position. A service that answers at all answers its in-memory properties
// in milliseconds.
constexpr std::chrono::milliseconds LocationReadTimeout{3000};

// The service's name as the proxies take it, made once: the reads of every
// position name it.
const ZString &serviceName()
{
    static const ZString name(ServiceName);
    return name;
}

ZGeoPositionInfoSource::PositioningMethods methodsForAccuracyLevel(uint32_t level)
{
    switch (level) {
    case AccuracyCountry:
    case AccuracyCity:
    case AccuracyNeighborhood:
    case AccuracyStreet:
        return ZGeoPositionInfoSource::NonSatellitePositioningMethods;
    case AccuracyExact:
        return ZGeoPositionInfoSource::AllPositioningMethods;
    default:
        return ZGeoPositionInfoSource::NoPositioningMethods;
    }
}

// The sources of a process share one Manager proxy: they all talk to the one
// service over the one system bus connection, and the proxy keeps nothing of
// a source's own (each call has its own watcher and reply). A proxy per
// source cost each source its private part, its copies of the names and a
// share in the owner tracking. It goes with the last source.
std::shared_ptr<OrgFreedesktopGeoClue2ManagerInterface> sharedManager()
{
    static std::weak_ptr<OrgFreedesktopGeoClue2ManagerInterface> current;
    return sharedWhileHeld(current, [] {
        auto *manager = new OrgFreedesktopGeoClue2ManagerInterface(
            ZString(ServiceName), ZString(ManagerPath), ZDBusConnection::systemBus());
        // The service holds CreateClient (and GetClient) until an agent of the
        // user registers, and then completes it: a call that had timed out by
        // then would leave the client it made on the service with nobody to
        // give it back. So the one call in flight waits as long as that
        // takes; the source's own timers and the application decide how long
        // to wait, and a source that no longer wants the client gives it back
        // when it comes.
        manager->setCallTimeout(ZDBusAbstractInterface::NoCallTimeout);
        return manager;
    });
}

} // namespace

// One source's read of a Location that goes out with other sources' reads,
// and what came of it, until it is handed on.
struct SystemRoad::PendingRead
{
    SystemRoad *road;
    // The road lives while its life cycle does (it lets that go first), and
    // the read counts only for the client it was made for.
    ZPointer<ClientLifecycle> alive;
    ZPointer<OrgFreedesktopGeoClue2ClientInterface> client;
    ZDBusObjectPath location;
    std::optional<LocationRecord> record;
    bool read = true; // false: to be read alone at its turn
    bool unanswered = false;
    bool done = false; // handed on, or found to have nobody to go to
};

// A proxy made and unmade for every position costs more than its seven reads'
// bookkeeping, and one kept per client costs each source its memory. The
// sources of a process share one spare instead: a position's reads are one
// blocking wait, in which no other source reads, and all their clients are at
// the one instance of the service (a spare of an earlier instance is not
// taken). It goes with the last source.
struct SystemRoad::LocationSpare
{
    std::unique_ptr<OrgFreedesktopGeoClue2LocationInterface> proxy;
    // While one source takes the updates that wait for the others, their
    // reads are collected here to go out with its own.
    PendingReads *gathered = nullptr;
    // The reads whose positions are being handed on. A read in between (an
    // application asking for a position from inside positionUpdated) goes
    // alone, and so does an update that a loop run there delivers, but one
    // of a source with a position among these still to come is added at
    // their end: nothing overtakes a position of the same source.
    PendingReads *handingOn = nullptr;

    static std::shared_ptr<LocationSpare> shared()
    {
        static std::weak_ptr<LocationSpare> current;
        return sharedWhileHeld(current, [] { return new LocationSpare; });
    }

    // A proxy of the Location object at `path` for the reads of one position:
    // the spare, pointed at the new object, or a new one. The caller owns it
    // while it reads (the reads wait on the bus, and a new client meanwhile
    // must not take it away) and hands it back with keep.
    std::unique_ptr<OrgFreedesktopGeoClue2LocationInterface> take(const ZString &service,
                                                                  const ZString &path)
    {
        std::unique_ptr<OrgFreedesktopGeoClue2LocationInterface> location = std::move(proxy);
        if (location && location->service() == service && location->setPath(path))
            return location;
        return std::make_unique<OrgFreedesktopGeoClue2LocationInterface>(
            service, path, ZDBusConnection::systemBus());
    }
};

// The sources of a process share one watcher of the service: the connection
// tells each watcher of every owner change, so a watcher per source cost each
// source an object, its copy of the name, its two connections and a posted
// call per change. The one watcher tells the roads in the order they began to
// listen; any of them may delete others, or a source may make new ones, while
// it is told. It goes with the last source. The Manager proxy tracks the
// service's owner already, so watching it costs no bus call.
struct SystemRoad::ServiceWatch
{
    ServiceWatch() : watcher(serviceName(), ZDBusConnection::systemBus())
    {
        ZObject::connect(&watcher, &ZDBusServiceWatcher::serviceOwnerChanged, &watcher,
                         [this](const ZString &, const ZString &oldOwner, const ZString &newOwner) {
                             for (const Listener &listener : listening())
                                 if (listener.alive)
                                     listener.road->onServiceOwnerChanged(oldOwner, newOwner);
                         });
        ZObject::connect(&watcher, &ZDBusServiceWatcher::connectionLost, &watcher, [this] {
            for (const Listener &listener : listening())
                if (listener.alive)
                    listener.road->onBusLost();
        });
    }

    static std::shared_ptr<ServiceWatch> shared()
    {
        static std::weak_ptr<ServiceWatch> current;
        return sharedWhileHeld(current, [] { return new ServiceWatch; });
    }

    // A road listening now, as long as it lives: a road lets its life cycle
    // go first when it goes. (The road is no framework object of its own: an
    // object's bookkeeping would cost every source.)
    struct Listener
    {
        SystemRoad *road;
        ZPointer<ClientLifecycle> alive;
    };
    // Read before any is told: the last one's deletion deletes this watch.
    std::vector<Listener> listening() const
    {
        std::vector<Listener> now;
        now.reserve(roads.size());
        for (SystemRoad *road : roads)
            now.push_back({road, ZPointer<ClientLifecycle>(road->m_lifecycle.get())});
        return now;
    }

    ZDBusServiceWatcher watcher;
    std::vector<SystemRoad *> roads;
};

SystemRoad::SystemRoad(RoadOwner &owner, ServiceRecovery::Clock *clock)
    : m_owner(owner), m_manager(sharedManager()), m_locationSpare(LocationSpare::shared()),
      m_lifecycle(std::make_unique<ClientLifecycle>(*this, owner, *m_manager, clock)),
      m_locationReadTimeout(LocationReadTimeout)
{
    watchService();
}

// The life cycle goes first and gives the source's own client back to the
// service (no Stop is sent); its unanswered watchers go with it, and a
// watcher that goes cancels its call, so no reply handler runs afterwards.
SystemRoad::~SystemRoad()
{
    std::erase(m_serviceWatch->roads, this);
    m_lifecycle.reset();
}

void SystemRoad::activate()
{
    m_lifecycle->activate();
    takeServiceOwner();
}

void SystemRoad::settle()
{
    m_lifecycle->settle();
}

OrgFreedesktopGeoClue2ClientInterface *SystemRoad::client() const
{
    return m_lifecycle->client();
}

ZGeoPositionInfoSource::PositioningMethods SystemRoad::supportedMethods()
{
    // An unreadable level must not pass for level 0.
    const std::optional<uint32_t> level = m_manager->availableAccuracyLevel();
    if (!level) {
        m_owner.raiseError(ZGeoPositionInfoSource::AccessError);
        return ZGeoPositionInfoSource::NoPositioningMethods;
    }
    return methodsForAccuracyLevel(*level);
}

void SystemRoad::applySettings()
{
    configureClient();
}

bool SystemRoad::configureClient()
{
    OrgFreedesktopGeoClue2ClientInterface *current = client();
    if (!current)
        return false;
    ZString desktopId = zEnvironmentVariable("ZU_GEOCLUE_APP_DESKTOP_ID");
    if (desktopId.isEmpty())
        desktopId = ZCoreApplication::applicationName();
    if (desktopId.isEmpty()) {
        zCCritical(logCategory())
            << "Unable to configure the client due to the application desktop id is not set via "
               "ZU_GEOCLUE_APP_DESKTOP_ID envirorment variable or "
               "ZCoreApplication::applicationName";
        m_owner.report().noteFailure("desktop-id", ZString(), ZString());
        m_owner.raiseError(ZGeoPositionInfoSource::AccessError);
        return false;
    }
    const RoadOwner::Settings wanted = m_owner.settings();
    writeClientSetting("DesktopId", current->setDesktopId(desktopId));
    writeClientSetting("TimeThreshold", current->setTimeThreshold(
                                            static_cast<uint32_t>(wanted.updateInterval) / 1000u));
    writeClientSetting(
        "RequestedAccuracyLevel",
        current->setRequestedAccuracyLevel(accuracyForMethods(wanted.methods, ClientAccuracy)));
    return true;
}

// A refused setting is said, not raised: the client may still serve, and if
// it cannot, its Start says so.
void SystemRoad::writeClientSetting(const char *property, bool written)
{
    if (written)
        return;
    const ZDBusError failure = client()->lastError();
    m_owner.report().noteRefusedSetting(property, failure.name(), failure.message());
    zCWarning(logCategory()) << "Unable to set the client property:" << ZString(property)
                             << failure.name() << failure.message();
}

// A change comes off the bus before the watcher tells of it from the loop; a
// road that begins to listen between the two already starts from the new
// owner (its calls go there). So the road takes in only the changes that
// start from the owner it knows, and the loss of a bus that was up when it
// began, as a watcher of its own would.
void SystemRoad::watchService()
{
    const ZDBusConnection bus = ZDBusConnection::systemBus();
    m_serviceWatch = ServiceWatch::shared();
    m_serviceWatch->roads.push_back(this);
    m_busWatched = bus.isConnected();
}

// The owner the road starts from is taken when it first needs it: after its
// first call has gone out, or with the first change it hears of. Asked at
// once, a process's first road would wait for the bus's answer before its
// first call; taken after it, the answer has come with that call's round
// trip. Until then the road has made no call that a change could concern.
void SystemRoad::takeServiceOwner()
{
    if (m_serviceOwnerTaken)
        return;
    m_serviceOwnerTaken = true;
    m_serviceOwner = ZDBusConnection::systemBus().nameOwner(serviceName());
}

void SystemRoad::onServiceOwnerChanged(const ZString &oldOwner, const ZString &newOwner)
{
    takeServiceOwner();
    if (!m_busWatched || oldOwner != m_serviceOwner)
        return; // from before this road listened
    m_serviceOwner = newOwner;
    m_lifecycle->onOwnerChanged(oldOwner, newOwner);
}

void SystemRoad::onBusLost()
{
    if (m_busWatched)
        m_lifecycle->onBusLost();
}

// A single request while the client serves continuous updates: the client's
// current location, read as a start reads it. A client that is not started
// yet hands on its location when its Start is answered.
void SystemRoad::answerWithCurrentLocation()
{
    if (m_lifecycle->state() == ClientLifecycle::State::Started)
        handOnCurrentLocation(true);
}

void SystemRoad::handOnCurrentLocation(bool again)
{
    // An unreadable Location is none: the next LocationUpdated brings it;
    // "/" means none yet.
    const ZDBusObjectPath location = client()->location().value_or(ZDBusObjectPath());
    const ZString &path = location.path();
    if (path.isEmpty() || path == ZString("/"))
        return;
    if (again)
        handOnLocation(location, true);
    else
        onLocationUpdated(ZDBusObjectPath(), location);
}

void SystemRoad::onLocationUpdated(const ZDBusObjectPath &oldLocation,
                                   const ZDBusObjectPath &newLocation)
{
    onLocationUpdated(std::string_view(oldLocation.path().toStdString()),
                      std::string_view(newLocation.path().toStdString()));
}

void SystemRoad::onLocationUpdated(std::string_view oldLocation, std::string_view newLocation)
{
    OrgFreedesktopGeoClue2ClientInterface *current = client();
    if (const std::size_t dropped =
            current ? current->takeDroppedSignalCount("LocationUpdated") : 0)
        zCDebug(logCategory()) << "Dropped superseded location updates:" << dropped;
    // The fix of a start comes twice, as the client's Location and as its
    // LocationUpdated: it is handed on once.
    if (m_lifecycle->wasHandedOn(newLocation))
        return;
    zCDebug(logCategory()) << "Old location object path:" << ZString(oldLocation);
    zCDebug(logCategory()) << "New location object path:" << ZString(newLocation);
    ZDBusObjectPath location;
    location.setPath(ZString(newLocation)); // one copy of the text, not two
    handOnLocation(location);
}

// Where other sources' updates wait too (several sources of the process,
// each with its client's backlog), they are taken now and their reads go out
// with this one's in one wait: one round trip for all rather than one after
// another. Each is handed on in turn, the source that took them first.
void SystemRoad::handOnLocation(const ZDBusObjectPath &location, bool asked)
{
    OrgFreedesktopGeoClue2ClientInterface *current = client();
    const std::shared_ptr<LocationSpare> spare = m_locationSpare;
    if (spare->gathered) {
        spare->gathered->push_back({this, m_lifecycle.get(), current, location, {}, true});
        return;
    }
    if (spare->handingOn && !asked && hasPendingRead(*spare->handingOn)) {
        spare->handingOn->push_back({this, m_lifecycle.get(), current, location, {}, false});
        return;
    }
    if (current && !spare->handingOn && m_serviceWatch->roads.size() > 1) {
        PendingReads reads;
        reads.push_back({this, m_lifecycle.get(), current, location, {}, true});
        spare->gathered = &reads;
        gatherWaitingUpdates(current->service());
        spare->gathered = nullptr;
        if (reads.size() > 1) {
            handOnTogether(reads);
            return;
        }
    }
    finishHandOn(location, readAlone(location));
}

std::optional<LocationRecord> SystemRoad::readAlone(const ZDBusObjectPath &location)
{
    OrgFreedesktopGeoClue2ClientInterface *current = client();
    std::optional<LocationRecord> record;
    bool unanswered = false;
    // Read from the instance that made the client, as the client is. The
    // proxy is no child of the road, and this function holds it while it
    // reads: the reads wait on the bus, where the client may change.
    const ZPointer<OrgFreedesktopGeoClue2ClientInterface> readFor(current);
    std::unique_ptr<OrgFreedesktopGeoClue2LocationInterface> proxy =
        m_locationSpare->take(current ? current->service() : serviceName(), location.path());
    if (proxy->isValid()) {
        record = readLocation(*proxy, unanswered);
    } else {
        const ZDBusError failure = proxy->lastError();
        zCCritical(logCategory()) << "Unable to create the location object:" << failure.name()
                                  << failure.message();
    }
    // Kept as the spare for the next position while the client it was read
    // for is still the current one; dropped otherwise.
    if (readFor && readFor.data() == client()) {
        m_locationSpare->proxy = std::move(proxy);
        // The updates that came while this one waited in vain are older than
        // the newest of them: only that one is read, after the loop's timers
        // and other events have had their turn.
        if (unanswered)
            readFor->dropSupersededSignals("LocationUpdated");
    }
    return record;
}

// A Location that gives no position answers nothing: a pending single
// request waits for the next one or for its timer, and what the source knows
// stays as it is.
void SystemRoad::finishHandOn(const ZDBusObjectPath &location,
                              const std::optional<LocationRecord> &record)
{
    if (record) {
        m_lifecycle->handedOn(location);
        if (!m_owner.handOn(*record))
            return;
    }
    settle();
}

// Each waiting update is delivered now, as the loop would deliver it, and
// its source's road adds its read to those gathered. Only clients of the
// same instance of the service: the reads go through one proxy.
void SystemRoad::gatherWaitingUpdates(const ZString &service)
{
    for (const ServiceWatch::Listener &listener : m_serviceWatch->listening()) {
        if (!listener.alive || listener.road == this)
            continue;
        OrgFreedesktopGeoClue2ClientInterface *other = listener.road->client();
        if (other && other->service() == service)
            other->deliverWaitingSignal("LocationUpdated");
    }
}

// As handOnLocation does for one read, for each of `reads`; a source deleted,
// or whose client ended, before its turn gets nothing, and one that was given
// the same Location meanwhile gets it once. Any hand-on may delete any road.
void SystemRoad::handOnTogether(PendingReads &reads)
{
    SystemRoad &first = *reads.front().road;
    const std::shared_ptr<LocationSpare> spare = first.m_locationSpare;
    {
        std::unique_ptr<OrgFreedesktopGeoClue2LocationInterface> proxy =
            spare->take(reads.front().client->service(), reads.front().location.path());
        std::vector<ZString> paths;
        paths.reserve(reads.size());
        std::vector<PendingRead *> readable;
        readable.reserve(reads.size());
        for (PendingRead &read : reads) {
            if (proxy->setPath(read.location.path()) && proxy->isValid()) {
                paths.push_back(read.location.path());
                readable.push_back(&read);
                continue;
            }
            const ZDBusError failure = proxy->lastError();
            zCCritical(logCategory())
                << "Unable to create the location object:" << failure.name() << failure.message();
        }
        // The reads name their objects themselves, but a proxy left at a
        // path it could not take would refuse them all.
        if (!paths.empty())
            proxy->setPath(paths.front());
        proxy->setPropertyTimeout(first.m_locationReadTimeout);
        const std::vector<GeoClueLocationValues> values =
            GeoClueLocationValues::readAll(*proxy, paths);
        for (std::size_t i = 0; i < readable.size(); ++i) {
            PendingRead &read = *readable[i];
            if (const std::optional<ZDBusError> failure = values[i].unanswered()) {
                read.unanswered = true;
                zCWarning(logCategory())
                    << "Dropped a location whose reads were not answered in time:"
                    << read.location.path() << failure->name() << failure->message();
            } else {
                read.record = readLocationRecord(values[i]);
            }
        }
        if (reads.front().client && reads.front().client.data() == first.client())
            spare->proxy = std::move(proxy);
        for (const PendingRead &read : reads)
            if (read.unanswered && read.alive && read.client &&
                read.client.data() == read.road->client())
                read.client->dropSupersededSignals("LocationUpdated");
    }
    // By index: the container may grow meanwhile (and keeps its elements
    // where they are), and any hand-on may delete any road.
    spare->handingOn = &reads;
    for (std::size_t i = 0; i < reads.size(); ++i)
        if (!reads[i].done)
            handOnPending(reads[i], i > 0);
    spare->handingOn = nullptr;
}

// The first was read because it was asked for; a taken one is handed on
// unless its source got that Location another way meanwhile.
void SystemRoad::handOnPending(PendingRead &read, bool taken)
{
    read.done = true;
    if (!read.alive || !read.client || read.client.data() != read.road->client())
        return;
    if (taken && read.road->m_lifecycle->wasHandedOn(read.location.path().toStdString()))
        return;
    SystemRoad &road = *read.road;
    const ZDBusObjectPath location = read.location;
    const std::optional<LocationRecord> record = read.read ? read.record : road.readAlone(location);
    road.finishHandOn(location, record);
}

bool SystemRoad::hasPendingRead(const PendingReads &reads) const
{
    return std::any_of(reads.begin(), reads.end(), [this](const PendingRead &read) {
        return read.road == this && !read.done && read.alive;
    });
}

// The position at `proxy`, read within the road's deadline. One whose reads
// were not all answered is dropped whole, with one warning (`unanswered`):
// what did come may be of a fix the service has moved on from.
std::optional<LocationRecord>
SystemRoad::readLocation(OrgFreedesktopGeoClue2LocationInterface &proxy, bool &unanswered) const
{
    proxy.setPropertyTimeout(m_locationReadTimeout);
    const GeoClueLocationValues values(proxy);
    if (const std::optional<ZDBusError> failure = values.unanswered()) {
        unanswered = true;
        zCWarning(logCategory()) << "Dropped a location whose reads were not answered in time:"
                                 << proxy.path() << failure->name() << failure->message();
        return std::nullopt;
    }
    return readLocationRecord(values);
}
