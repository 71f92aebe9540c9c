#include "ClientLifecycle.h"

#include "ClientReport.h"
#include "GeoClueNames.h"
#include "LogCategory.h"
#include "RoadOwner.h"
#include "SystemRoad.h"

#include <bus/OrgFreedesktopGeoClue2ManagerInterface.h>
#include <bus/ReplyObjectPath.h>

#include <zu/core/ZDebug.h>
#include <zu/dbus/ZDBusConnection.h>
#include <zu/dbus/ZDBusPendingReply.h>

namespace {

using namespace GeoClue;
using State = ClientLifecycle::State;

constexpr const char *UnknownMethod = "org.freedesktop.DBus.Error.UnknownMethod";

// The life cycles of the process that have started the connection's shared
// client (a Start sent or answered): all sources of a process share one
// system bus connection, so one client, which only the last of them stops.
int &sharedStartUsers()
{
    static int users = 0;
    return users;
}

// Sent to the instance of the service that made the client, by its unique
// name: after a restart the same path may be another client of this process
// at the new instance. Nobody waits for the answer.
void deleteClientAt(const ZDBusConnection &bus, const ZString &owner, const ZDBusObjectPath &client)
{
    OrgFreedesktopGeoClue2ManagerInterface manager(owner, ZString(ManagerPath), bus);
    manager.DeleteClient(client);
}

constexpr RoadLifecycle::Service GeoClueService{
    ServiceName,
    &deleteClientAt,
    {{"The location service is not on the bus; waiting for it to come back",
      "The location service keeps leaving the bus without a position; asking it again less "
      "often",
      "Acquiring a new client from the location service"},
     "The location service left the bus; its client is gone:",
     "The location service left before its client could be used",
     "Lost the connection to the system bus"}};

} // namespace

ClientLifecycle::ClientLifecycle(SystemRoad &road, RoadOwner &owner,
                                 OrgFreedesktopGeoClue2ManagerInterface &manager,
                                 ServiceRecovery::Clock *clock)
    : RoadLifecycle(owner, manager.connection(), GeoClueService, clock), m_road(road),
      m_manager(manager)
{}

ClientLifecycle::~ClientLifecycle()
{
    useSharedStart(false);
    if (m_sharedClient)
        return; // other sources of this process may use it
    // A client is made only from Idle, so a call that makes one is in flight
    // only while there is none.
    if (m_client)
        giveBackAt(m_client->service(), ZDBusObjectPath(m_client->path()));
    else
        giveBackWhenMade();
}

// The one place that decides. A call in flight (or a failure held back)
// decides with its reply; otherwise the state moves one step towards what
// the owner wants.
void ClientLifecycle::advance()
{
    if (isWaiting())
        return;
    const bool wanted = owner().isPositionWanted();
    switch (m_state) {
    case State::Idle:
        if (wanted && !isHalted() && !recovery().isPausing())
            acquireClient();
        break;
    case State::Ready:
        if (!wanted)
            giveBack();
        else if (!isHalted())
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
    watch(Acquire, m_sharedClient ? m_manager.GetClient() : m_manager.CreateClient());
}

void ClientLifecycle::startClient()
{
    m_state = State::Starting;
    useSharedStart(m_sharedClient);
    watch(Start, m_client->Start());
}

// The shared client still serves another source of the process: it is left
// started, and this life cycle lets go of it as if it had stopped.
void ClientLifecycle::stopClient()
{
    useSharedStart(false);
    if (m_sharedClient && sharedStartUsers() > 0) {
        zCDebug(logCategory()) << "The shared client serves another source; not stopping it";
        m_state = State::Ready;
        advance();
        return;
    }
    m_state = State::Stopping;
    watch(Stop, m_client->Stop());
}

void ClientLifecycle::useSharedStart(bool using_)
{
    if (m_usesSharedStart != using_)
        sharedStartUsers() += using_ ? 1 : -1;
    m_usesSharedStart = using_;
}

// A client that is not wanted is deleted on the service; nobody waits for the
// answer, which changes nothing here.
void ClientLifecycle::giveBack()
{
    if (!m_sharedClient)
        giveBackAt(m_client->service(), ZDBusObjectPath(m_client->path()));
    dropClient();
    m_state = State::Idle;
}

void ClientLifecycle::onReply(int call, const ZDBusPendingCall &reply)
{
    switch (call) {
    case Acquire:
        onClientAcquired(reply);
        break;
    case Start:
        onClientStarted(reply);
        break;
    default:
        onClientStopped(reply);
        break;
    }
}

void ClientLifecycle::onClientAcquired(const ZDBusPendingCall &reply)
{
    if (reply.isError()) {
        const ZDBusError failure = reply.error();
        if (!m_sharedClient && failure.name() == ZString(UnknownMethod)) {
            zCDebug(logCategory()) << "The location service has no CreateClient; taking the "
                                      "client it shares among a connection's users";
            m_sharedClient = true;
            acquireClient();
            return;
        }
        onCallFailed(Acquire, failure);
        return;
    }
    const ZDBusObjectPath path =
        objectPathFromReplyArgument(ZDBusPendingReply<ZDBusObjectPath>(reply).argumentAt(0));
    zCDebug(logCategory()) << "Client path is:" << path.path();
    owner().report().reach(ClientReport::Stage::Starting);
    // The client is the instance's that answered: its calls go to that
    // instance alone, never to a successor that may hold the same path.
    makeClient(path, answeringInstance(reply));
}

void ClientLifecycle::makeClient(const ZDBusObjectPath &path, const ZString &service)
{
    if (hasLeftBeforeUse(service, path))
        return;
    auto *created = new OrgFreedesktopGeoClue2ClientInterface(service, path.path(), bus(), this);
    m_client = created;
    m_handedOn = ZDBusObjectPath();
    m_state = State::Ready;
    created->setSignalBacklogLimit("LocationUpdated", LocationUpdateBacklog);
    const ZPointer<ClientLifecycle> alive(this);
    if (!created->isValid()) {
        const ZDBusError failure = created->lastError();
        zCCritical(logCategory()) << "Unable to create the client object:" << failure.name()
                                  << failure.message();
        owner().report().noteFailure("client-object", failure.name(), failure.message());
        setHalted(true);
        giveBack();
        raise(ZGeoPositionInfoSource::AccessError);
        return;
    }
    // The paths unconverted: most arrivals name the Location handed on
    // already, or one the road copies once.
    created->setLocationUpdatedReceiver(
        [this](std::string_view oldLocation, std::string_view newLocation) {
            m_road.onLocationUpdated(oldLocation, newLocation);
        });
    if (!owner().isPositionWanted()) {
        advance(); // given back at once
        return;
    }
    // No desktop id: the client stays, unconfigured and not started, until
    // the application asks again.
    if (!m_road.configureClient()) {
        if (alive)
            setHalted(true);
        return;
    }
    if (alive)
        advance();
}

void ClientLifecycle::onClientStarted(const ZDBusPendingCall &reply)
{
    if (reply.isError()) {
        onCallFailed(Start, reply.error());
        return;
    }
    zCDebug(logCategory()) << "Client successfully started";
    owner().report().reach(ClientReport::Stage::Started);
    m_state = State::Started;
    // A client that already holds a location hands it on now, also when the
    // source stopped wanting one while the Start was on its way (the
    // application may still look at it); the client is stopped after.
    const ZPointer<ClientLifecycle> alive(this);
    m_road.handOnCurrentLocation(false);
    if (!alive)
        return;
    advance();
}

void ClientLifecycle::onClientStopped(const ZDBusPendingCall &reply)
{
    if (reply.isError()) {
        onCallFailed(Stop, reply.error());
        return;
    }
    zCDebug(logCategory()) << "Client successfully stopped";
    // Started again if the owner has wanted positions since the Stop went out.
    m_state = State::Ready;
    advance();
}

// A failure the service gave: logged and raised as the source always did, and
// the client given back. After a refused CreateClient or Start nothing is
// tried again until the application asks; a refused Stop says nothing about
// starting again.
void ClientLifecycle::fail(int call, const ZDBusError &failure)
{
    switch (call) {
    case Acquire:
        zCWarning(logCategory()) << "Unable to obtain the client patch:"
                                 << (failure.name() + failure.message());
        owner().report().noteFailure("acquire", failure.name(), failure.message());
        break;
    case Start:
        zCCritical(logCategory()) << "Unable to start the client:" << failure.name()
                                  << failure.message();
        owner().report().noteFailure("start", failure.name(), failure.message());
        break;
    default:
        zCCritical(logCategory()) << "Unable to stop the client:" << failure.name()
                                  << failure.message();
        owner().report().noteFailure("stop", failure.name(), failure.message());
        break;
    }
    setHalted(call != Stop);
    useSharedStart(false);
    if (m_client)
        giveBack();
    m_state = State::Idle;
    if (raise(ZGeoPositionInfoSource::AccessError))
        advance();
}

bool ClientLifecycle::makesServed(int call) const
{
    return call == Acquire && !m_sharedClient;
}

bool ClientLifecycle::forgetServed()
{
    useSharedStart(false);
    const bool had = m_client;
    dropClient();
    m_sharedClient = false;
    return had;
}

void ClientLifecycle::dropClient()
{
    delete m_client.data();
    m_client.clear();
}

bool ClientLifecycle::wasHandedOn(std::string_view location) const
{
    return !m_handedOn.path().isEmpty() && location == m_handedOn.path().toStdString();
}

void ClientLifecycle::handedOn(const ZDBusObjectPath &location)
{
    m_handedOn = location;
    recovery().onPosition();
}
