#include "ClientLifecycle.h"

#include "GeoClueNames.h"
#include "SharedWhileHeld.h"
#include "ZGeoPositionInfoSourceGeoclue2.h"

#include <bus/OrgFreedesktopGeoClue2LocationInterface.h>
#include <bus/OrgFreedesktopGeoClue2ManagerInterface.h>
#include <bus/ReplyObjectPath.h>

#include <zu/core/ZCoreApplication.h>
#include <zu/core/ZDebug.h>
#include <zu/dbus/ZDBusConnection.h>
#include <zu/dbus/ZDBusPendingCallWatcher.h>
#include <zu/dbus/ZDBusPendingReply.h>

namespace {

using namespace GeoClue;
using State = ClientLifecycle::State;

// LocationUpdated signals that may wait for the source at once. Each new one
// supersedes the older ones (the service lets their Location objects go
// soon), so beyond this a flood costs no memory: the oldest are dropped. Far
// above what a client that keeps up ever has waiting.
constexpr std::size_t LocationUpdateBacklog = 64;

constexpr const char *UnknownMethod = "org.freedesktop.DBus.Error.UnknownMethod";

constexpr ServiceRecovery::Messages RecoveryMessages{
    "The location service is not on the bus; waiting for it to come back",
    "The location service keeps leaving the bus without a position; asking it again less often",
    "Acquiring a new client from the location service"};

// Sent to the instance of the service that made the client, by its unique
// name: after a restart the same path may be another client of this process
// at the new instance. Nobody waits for the answer.
void deleteClientAt(const ZString &owner, const ZDBusObjectPath &client)
{
    OrgFreedesktopGeoClue2ManagerInterface manager(owner, ZString(ManagerPath),
                                                   ZDBusConnection::systemBus());
    manager.DeleteClient(client);
}

// Deletes the client that a CreateClient still on its way brings, for a source
// that is gone or has moved on by then; lives until that reply, as a child of
// the application.
void giveBackWhenMade(const ZDBusPendingCall &pending)
{
    auto *watcher = new ZDBusPendingCallWatcher(pending, ZCoreApplication::instance());
    ZObject::connect(
        watcher, &ZDBusPendingCallWatcher::finished, watcher,
        [](ZDBusPendingCallWatcher *finished) {
            const ZDBusPendingReply<ZDBusObjectPath> reply = *finished;
            if (!reply.isError() && finished->replySender().startsWith(":"))
                deleteClientAt(finished->replySender(),
                               objectPathFromReplyArgument(reply.argumentAt(0)));
            finished->deleteLater();
        },
        Zu::DirectConnection);
}

} // namespace

// A proxy made and unmade for every position costs more than its seven reads'
// bookkeeping, and one kept per client costs each source its memory. The
// sources of a process share one spare instead: a position's reads are one
// blocking wait, in which no other source reads, and all their clients are at
// the one instance of the service (a spare of an earlier instance is not
// taken). It goes with the last source.
struct ClientLifecycle::LocationSpare
{
    std::unique_ptr<OrgFreedesktopGeoClue2LocationInterface> proxy;

    static std::shared_ptr<LocationSpare> shared()
    {
        static std::weak_ptr<LocationSpare> current;
        return sharedWhileHeld(current, [] { return new LocationSpare; });
    }
};

ClientLifecycle::ClientLifecycle(ZGeoPositionInfoSourceGeoclue2 &source,
                                 OrgFreedesktopGeoClue2ManagerInterface &manager)
    : m_source(source), m_manager(manager), m_locationSpare(LocationSpare::shared()),
      m_recovery(source, *this, RecoveryMessages, manager.connection(), ServiceName)
{}

ClientLifecycle::~ClientLifecycle()
{
    if (m_sharedClient)
        return; // other sources of this process may use it
    if (m_watcher && m_call == Call::Acquire)
        giveBackWhenMade(*m_watcher);
    else if (m_client)
        deleteClientAt(m_client->service(), ZDBusObjectPath(m_client->path()));
}

void ClientLifecycle::activate()
{
    m_halted = false;
    advance();
}

// The one place that decides. A call in flight (or a failure held back)
// decides with its reply; otherwise the state moves one step towards what
// the source wants.
void ClientLifecycle::advance()
{
    if (m_watcher || m_recovery.isHoldingFailure())
        return;
    const bool wanted = m_source.isClientWanted();
    switch (m_state) {
    case State::Idle:
        if (wanted && !m_halted && !m_recovery.isPausing())
            acquireClient();
        break;
    case State::Ready:
        if (!wanted)
            giveBack();
        else if (!m_halted)
            startClient();
        break;
    case State::Started:
        if (!wanted)
            stopClient();
        break;
    case State::Acquiring:
    case State::Starting:
    case State::Stopping:
        break; // only while a call is in flight, handled above
    }
}

void ClientLifecycle::acquireClient()
{
    m_state = State::Acquiring;
    watch(Call::Acquire, m_sharedClient ? m_manager.GetClient() : m_manager.CreateClient());
}

void ClientLifecycle::startClient()
{
    m_state = State::Starting;
    watch(Call::Start, m_client->Start());
}

void ClientLifecycle::stopClient()
{
    m_state = State::Stopping;
    watch(Call::Stop, m_client->Stop());
}

// A client that is not wanted is deleted on the service; nobody waits for the
// answer, which changes nothing here.
void ClientLifecycle::giveBack()
{
    if (!m_sharedClient)
        deleteClientAt(m_client->service(), ZDBusObjectPath(m_client->path()));
    dropClient();
    m_state = State::Idle;
}

// The watcher is a child of this object, so it goes with it (and with the
// source) and its reply is never handled by an object that is gone.
void ClientLifecycle::watch(Call call, const ZDBusPendingCall &pending)
{
    m_call = call;
    m_recovery.noteCallOwner();
    auto *watcher = new ZDBusPendingCallWatcher(pending, this);
    m_watcher = watcher;
    ZObject::connect(
        watcher, &ZDBusPendingCallWatcher::finished, watcher,
        [this](ZDBusPendingCallWatcher *finished) { onReply(finished); }, Zu::DirectConnection);
}

void ClientLifecycle::onReply(ZDBusPendingCallWatcher *watcher)
{
    // Released before the handler runs: the handler may make the next call,
    // or its callbacks may delete the source and this object with it.
    m_watcher.clear();
    watcher->deleteLater();
    switch (m_call) {
    case Call::Acquire:
        onClientAcquired(watcher);
        break;
    case Call::Start:
        onClientStarted(watcher);
        break;
    case Call::Stop:
        onClientStopped(watcher);
        break;
    }
}

void ClientLifecycle::onClientAcquired(ZDBusPendingCallWatcher *watcher)
{
    const ZDBusPendingReply<ZDBusObjectPath> reply = *watcher;
    if (reply.isError()) {
        const ZDBusError failure = reply.error();
        if (!m_sharedClient && failure.name() == ZString(UnknownMethod)) {
            zCDebug(logCategory()) << "The location service has no CreateClient; taking the "
                                      "client it shares among a connection's users";
            m_sharedClient = true;
            acquireClient();
            return;
        }
        if (!holdForDeparture(Call::Acquire, failure))
            fail(Call::Acquire, failure);
        return;
    }
    const ZDBusObjectPath path = objectPathFromReplyArgument(reply.argumentAt(0));
    zCDebug(logCategory()) << "Client path is:" << path.path();
    m_source.m_report.reach(ClientReport::Stage::Starting);
    // The client is the instance's that answered: its calls go to that
    // instance alone, never to a successor that may hold the same path.
    const ZString &sender = watcher->replySender();
    makeClient(path, sender.startsWith(":") ? sender : ZString(ServiceName));
}

void ClientLifecycle::makeClient(const ZDBusObjectPath &path, const ZString &service)
{
    // The instance that made it is no longer the service (a notice of the
    // change is on its way): the restart brings a new client. Given back all
    // the same, in case that instance is still there.
    const ZString current = m_manager.connection().nameOwner(ZString(ServiceName));
    if (service.startsWith(":") && current != service) {
        zCDebug(logCategory()) << "The location service left before its client could be used";
        deleteClientAt(service, path);
        m_state = State::Idle;
        return;
    }
    auto *created = new OrgFreedesktopGeoClue2ClientInterface(service, path.path(),
                                                              ZDBusConnection::systemBus(), this);
    m_client = created;
    m_handedOn = ZDBusObjectPath();
    m_state = State::Ready;
    created->setSignalBacklogLimit("LocationUpdated", LocationUpdateBacklog);
    const ZPointer<ClientLifecycle> alive(this);
    if (!created->isValid()) {
        const ZDBusError failure = created->lastError();
        zCCritical(logCategory()) << "Unable to create the client object:" << failure.name()
                                  << failure.message();
        m_source.m_report.noteFailure("client-object", failure.name(), failure.message());
        m_halted = true;
        giveBack();
        m_source.raiseError(ZGeoPositionInfoSource::AccessError);
        return;
    }
    ZObject::connect(created, &OrgFreedesktopGeoClue2ClientInterface::LocationUpdated, &m_source,
                     &ZGeoPositionInfoSourceGeoclue2::onLocationUpdated);
    if (!m_source.isClientWanted()) {
        advance(); // given back at once
        return;
    }
    // No desktop id: the client stays, unconfigured and not started, until
    // the application asks again.
    if (!m_source.applyClientSettings()) {
        if (alive)
            m_halted = true;
        return;
    }
    if (alive)
        advance();
}

void ClientLifecycle::onClientStarted(ZDBusPendingCallWatcher *watcher)
{
    const ZDBusPendingReply<> reply = *watcher;
    if (reply.isError()) {
        const ZDBusError failure = reply.error();
        if (!holdForDeparture(Call::Start, failure))
            fail(Call::Start, failure);
        return;
    }
    zCDebug(logCategory()) << "Client successfully started";
    m_source.m_report.reach(ClientReport::Stage::Started);
    m_state = State::Started;
    // A client that already holds a location hands it on now; "/" means none
    // yet. A source that no longer wants one stops at once instead.
    if (m_source.isClientWanted()) {
        // An unreadable Location is none: the next LocationUpdated brings it.
        const ZDBusObjectPath location = m_client->location().value_or(ZDBusObjectPath());
        const ZString &path = location.path();
        if (!path.isEmpty() && path != ZString("/")) {
            const ZPointer<ClientLifecycle> alive(this);
            m_source.onLocationUpdated(ZDBusObjectPath(), location);
            if (!alive)
                return;
        }
    }
    advance();
}

void ClientLifecycle::onClientStopped(ZDBusPendingCallWatcher *watcher)
{
    const ZDBusPendingReply<> reply = *watcher;
    if (reply.isError()) {
        const ZDBusError failure = reply.error();
        if (!holdForDeparture(Call::Stop, failure))
            fail(Call::Stop, failure);
        return;
    }
    zCDebug(logCategory()) << "Client successfully stopped";
    // Started again if the source has wanted positions since the Stop went out.
    m_state = State::Ready;
    advance();
}

bool ClientLifecycle::holdForDeparture(Call call, const ZDBusError &failure)
{
    return m_recovery.holdIfDeparture(failure, [this, call, failure] { fail(call, failure); });
}

// A failure the service gave: logged and raised as the source always did, and
// the client given back. After a refused CreateClient or Start nothing is
// tried again until the application asks; a refused Stop says nothing about
// starting again.
void ClientLifecycle::fail(Call call, const ZDBusError &failure)
{
    switch (call) {
    case Call::Acquire:
        zCWarning(logCategory()) << "Unable to obtain the client patch:"
                                 << (failure.name() + failure.message());
        m_source.m_report.noteFailure("acquire", failure.name(), failure.message());
        break;
    case Call::Start:
        zCCritical(logCategory()) << "Unable to start the client:" << failure.name()
                                  << failure.message();
        m_source.m_report.noteFailure("start", failure.name(), failure.message());
        break;
    case Call::Stop:
        zCCritical(logCategory()) << "Unable to stop the client:" << failure.name()
                                  << failure.message();
        m_source.m_report.noteFailure("stop", failure.name(), failure.message());
        break;
    }
    m_halted = call != Call::Stop;
    if (m_client)
        giveBack();
    m_state = State::Idle;
    const ZPointer<ClientLifecycle> alive(this);
    m_source.raiseError(ZGeoPositionInfoSource::AccessError);
    if (alive)
        advance();
}

void ClientLifecycle::dropClient()
{
    delete m_client.data();
    m_client.clear();
}

// Calls to a service that has gone are of no more use: their watchers go,
// so that their replies (errors from the bus daemon) are never handled. A
// CreateClient may have reached the next instance instead: a client it made
// there is given back.
void ClientLifecycle::abandonCalls()
{
    if (m_watcher && m_call == Call::Acquire && !m_sharedClient)
        giveBackWhenMade(*m_watcher);
    delete m_watcher.data();
    m_watcher.clear();
    m_recovery.dropHeldFailure();
}

void ClientLifecycle::onServiceOwnerChanged(const ZString &oldOwner, const ZString &newOwner)
{
    if (!oldOwner.isEmpty()) {
        // The Client object went with the service that made it: nothing to
        // stop or delete, and a call on its way is answered by nobody.
        if (m_client) {
            if (m_recovery.isReportingDepartures())
                zCWarning(logCategory())
                    << "The location service left the bus; its client is gone:" << oldOwner;
            dropClient();
        }
        abandonCalls();
        m_state = State::Idle;
        m_sharedClient = false;
    }
    m_recovery.onOwnerChanged(newOwner);
}

bool ClientLifecycle::isReadyForRecovery() const
{
    return m_state == State::Idle && !m_watcher;
}

// A service that the bus starts on demand is started again by the next
// CreateClient.
bool ClientLifecycle::isServiceReachable() const
{
    const ZDBusConnection bus = m_manager.connection();
    return !bus.nameOwner(ZString(ServiceName)).isEmpty() ||
           bus.isActivatable(ZString(ServiceName));
}

void ClientLifecycle::onRecoveryBegun()
{
    m_halted = false;
}

void ClientLifecycle::renew()
{
    acquireClient();
}

void ClientLifecycle::onBusLost()
{
    const bool wanted = m_source.isClientWanted();
    dropClient();
    abandonCalls();
    m_recovery.stop();
    m_state = State::Idle;
    if (!wanted)
        return;
    zCCritical(logCategory()) << "Lost the connection to the system bus";
    m_source.m_report.noteFailure("bus", ZString(), ZString());
    m_halted = true;
    m_source.raiseError(ZGeoPositionInfoSource::ClosedError);
}

bool ClientLifecycle::wasHandedOn(const ZDBusObjectPath &location) const
{
    return !m_handedOn.path().isEmpty() && location.path() == m_handedOn.path();
}

void ClientLifecycle::handedOn(const ZDBusObjectPath &location)
{
    m_handedOn = location;
    m_recovery.onPosition();
}

std::unique_ptr<OrgFreedesktopGeoClue2LocationInterface>
ClientLifecycle::takeLocation(const ZString &service, const ZString &path)
{
    std::unique_ptr<OrgFreedesktopGeoClue2LocationInterface> location =
        std::move(m_locationSpare->proxy);
    if (location && location->service() == service && location->setPath(path))
        return location;
    return std::make_unique<OrgFreedesktopGeoClue2LocationInterface>(service, path,
                                                                     ZDBusConnection::systemBus());
}

void ClientLifecycle::keepLocation(
    std::unique_ptr<OrgFreedesktopGeoClue2LocationInterface> location,
    const OrgFreedesktopGeoClue2ClientInterface *readFor)
{
    if (readFor && readFor == m_client.data())
        m_locationSpare->proxy = std::move(location);
}
