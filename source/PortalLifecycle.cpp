#include "PortalLifecycle.h"

#include "LocationRecord.h"
#include "PortalLocationValues.h"
#include "PortalNames.h"
#include "PortalSessionKeeper.h"
#include "ZGeoPositionInfoSourceGeoclue2.h"

#include <bus/PortalVarDict.h>
#include <bus/ReplyObjectPath.h>

#include <zu/core/ZCoreApplication.h>
#include <zu/core/ZDebug.h>
#include <zu/dbus/ZDBusPendingCallWatcher.h>
#include <zu/dbus/ZDBusServiceWatcher.h>

#include <algorithm>
#include <atomic>
#include <string>

namespace {

using State = PortalLifecycle::State;

// LocationUpdated signals that may wait for the source at once; beyond this
// the oldest are dropped, as on the system road.
constexpr std::size_t LocationUpdateBacklog = 64;

constexpr ServiceRecovery::Messages RecoveryMessages{
    "The location portal is not on the bus; waiting for it to come back",
    "The location portal keeps leaving the bus without a position; asking it again less often",
    "Creating a new session on the location portal"};

bool isOneOf(const ZDBusError &failure, std::initializer_list<const char *> names)
{
    return std::any_of(names.begin(), names.end(),
                       [&](const char *name) { return failure.name() == ZString(name); });
}

// The bus has nobody for the portal's name and starts nobody for it.
bool isMissingPortal(const ZDBusError &failure)
{
    return isOneOf(failure, {"org.freedesktop.DBus.Error.ServiceUnknown",
                             "org.freedesktop.DBus.Error.NameHasNoOwner"});
}

// A portal without the Location interface (no desktop backend serves it).
bool isMissingLocation(const ZDBusError &failure)
{
    return isOneOf(failure, {"org.freedesktop.DBus.Error.UnknownMethod",
                             "org.freedesktop.DBus.Error.UnknownInterface",
                             "org.freedesktop.DBus.Error.UnknownObject"});
}

// Compared as whole values, as the system road does: only the three named
// combinations ask for anything.
uint32_t accuracyForMethods(ZGeoPositionInfoSource::PositioningMethods methods)
{
    switch (methods) {
    case ZGeoPositionInfoSource::NonSatellitePositioningMethods:
        return Portal::AccuracyStreet;
    case ZGeoPositionInfoSource::AllPositioningMethods:
    case ZGeoPositionInfoSource::SatellitePositioningMethods:
        return Portal::AccuracyExact;
    default:
        return Portal::AccuracyNone;
    }
}

// Where the portal puts the Request of a call with `token` from `caller`.
ZDBusObjectPath requestPath(const ZString &caller, const ZString &token)
{
    std::string sender = caller.toStdString();
    if (!sender.empty() && sender.front() == ':')
        sender.erase(0, 1);
    std::replace(sender.begin(), sender.end(), '.', '_');
    return ZDBusObjectPath(ZString(Portal::RequestPathPrefix) + ZString(sender) + "/" + token);
}

// Sent to the portal instance that made the session; nobody waits for the answer.
void closeSessionAt(const ZString &owner, const ZDBusObjectPath &session,
                    const ZDBusConnection &bus)
{
    OrgFreedesktopPortalSessionInterface proxy(owner, session.path(), bus);
    proxy.Close();
}

// Closes the session that a CreateSession still on its way brings, for a
// source that is gone or has moved on by then; lives until that reply, as a
// child of the application.
void closeWhenMade(const ZDBusPendingCall &pending, const ZDBusConnection &bus)
{
    auto *watcher = new ZDBusPendingCallWatcher(pending, ZCoreApplication::instance());
    ZObject::connect(
        watcher, &ZDBusPendingCallWatcher::finished, watcher,
        [bus](ZDBusPendingCallWatcher *finished) {
            const ZDBusPendingReply<ZDBusObjectPath> reply = *finished;
            if (!reply.isError() && finished->replySender().startsWith(":"))
                closeSessionAt(finished->replySender(),
                               objectPathFromReplyArgument(reply.argumentAt(0)), bus);
            finished->deleteLater();
        },
        Zu::DirectConnection);
}

} // namespace

PortalLifecycle::PortalLifecycle(ZGeoPositionInfoSourceGeoclue2 &source)
    : m_source(source), m_bus(ZDBusConnection::sessionBus()),
      m_portal(ZString(Portal::ServiceName), ZString(Portal::ObjectPath), m_bus),
      m_recovery(source, *this, RecoveryMessages, m_bus, Portal::ServiceName)
{
    // As on the system road: each location supersedes the older ones, so a
    // flood that the source cannot keep up with costs no memory.
    m_portal.setSignalBacklogLimit("LocationUpdated", LocationUpdateBacklog);
    // The Location proxy tracks the portal's owner already, so watching it
    // costs no bus call.
    auto *watcher = new ZDBusServiceWatcher(Portal::ServiceName, m_bus, this);
    ZObject::connect(watcher, &ZDBusServiceWatcher::serviceOwnerChanged, this,
                     &PortalLifecycle::onPortalOwnerChanged);
    ZObject::connect(watcher, &ZDBusServiceWatcher::connectionLost, this,
                     &PortalLifecycle::onBusLost);
}

PortalLifecycle::~PortalLifecycle()
{
    if (m_watcher && m_call == Call::CreateSession)
        closeWhenMade(*m_watcher, m_bus);
    dropRequest(true);
    if (m_session)
        PortalSessionKeeper::close(this, m_session->service(), session(), m_bus);
    PortalSessionKeeper::release(this);
}

ZDBusObjectPath PortalLifecycle::session() const
{
    return m_session ? ZDBusObjectPath(m_session->path()) : ZDBusObjectPath();
}

void PortalLifecycle::activate()
{
    m_halted = false;
    if (!m_bus.isConnected()) {
        const ZDBusError failure = m_bus.lastError();
        zCCritical(logCategory()) << "No session bus, so no location portal ("
                                  << ZString(Portal::ServiceName) << "):" << failure.name()
                                  << failure.message();
        m_source.m_report.noteFailure("bus", failure.name(), failure.message());
        m_halted = true;
        m_source.raiseError(m_busLost ? ZGeoPositionInfoSource::ClosedError
                                      : ZGeoPositionInfoSource::AccessError);
        return;
    }
    advance();
}

bool PortalLifecycle::isPortalReachable() const
{
    return m_bus.isConnected() && (!m_bus.nameOwner(ZString(Portal::ServiceName)).isEmpty() ||
                                   m_bus.isActivatable(ZString(Portal::ServiceName)));
}

// The one place that decides, as on the system road. A session that is no
// longer wanted is closed whatever it is doing, a dialog still open with it.
void PortalLifecycle::advance()
{
    if (m_recovery.isHoldingFailure())
        return;
    const bool wanted = m_source.isClientWanted();
    if (m_request && !wanted) {
        zCDebug(logCategory()) << "No answer from the location portal's dialog while a "
                                  "position was wanted; closing its request";
        dropRequest(true);
        closeSession();
        return;
    }
    if (m_watcher || m_request)
        return;
    switch (m_state) {
    case State::Idle:
        if (wanted && !m_halted && !m_recovery.isPausing())
            createSession();
        break;
    case State::Ready:
        if (!wanted)
            closeSession();
        else if (!m_halted)
            startSession();
        break;
    case State::Started:
        if (!wanted)
            closeSession();
        break;
    case State::Creating:
    case State::Starting:
        break; // only while a call or a Request is in flight, handled above
    }
}

// The portal keys sessions and Requests by the caller's unique name and the
// token, and all sources of a process share one session-bus connection: so
// the tokens come from one counter for the whole process, never one per
// source, or a second source would ask for the first one's handles.
ZString PortalLifecycle::nextToken()
{
    static std::atomic<unsigned long long> issued{0};
    const unsigned long long token = issued.fetch_add(1, std::memory_order_relaxed) + 1;
    return ZString("zu_position_") + ZString::number(static_cast<long long>(token));
}

void PortalLifecycle::createSession()
{
    if (!m_subscribed) {
        ZObject::connect(&m_portal, &OrgFreedesktopPortalLocationInterface::LocationUpdated, this,
                         &PortalLifecycle::onLocationUpdated);
        m_subscribed = true;
    }
    PortalVarDict options;
    options.insert("session_handle_token", ZVariant(nextToken()));
    // As the system road leaves the client's distance threshold: none.
    options.insert("distance-threshold", ZVariant(uint32_t{0}));
    options.insert("time-threshold",
                   ZVariant(static_cast<uint32_t>(m_source.updateInterval()) / 1000u));
    options.insert("accuracy",
                   ZVariant(accuracyForMethods(m_source.preferredPositioningMethods())));
    m_state = State::Creating;
    watch(Call::CreateSession, m_portal.CreateSession(options));
}

void PortalLifecycle::startSession()
{
    m_state = State::Starting;
    PortalSessionKeeper::markLive(this);
    const ZString token = nextToken();
    // Listened to before the call goes out: the answer may come at once.
    awaitResponse(requestPath(m_bus.baseService(), token));
    PortalVarDict options;
    options.insert("handle_token", ZVariant(token));
    watch(Call::Start, m_portal.Start(session(), ZString(), options));
}

void PortalLifecycle::awaitResponse(const ZDBusObjectPath &request)
{
    auto *proxy =
        new OrgFreedesktopPortalRequestInterface(m_session->service(), request.path(), m_bus, this);
    m_request = proxy;
    ZObject::connect(proxy, &OrgFreedesktopPortalRequestInterface::Response, this,
                     &PortalLifecycle::onResponse);
}

void PortalLifecycle::dropRequest(bool closeOnPortal)
{
    if (!m_request)
        return;
    if (closeOnPortal)
        m_request->Close();
    delete m_request.data();
    m_request.clear();
}

void PortalLifecycle::closeSession()
{
    if (m_session) {
        zCDebug(logCategory()) << "Closing the location portal session:" << m_session->path();
        PortalSessionKeeper::close(this, m_session->service(), session(), m_bus);
        forgetSession();
    }
    m_state = State::Idle;
}

void PortalLifecycle::forgetSession()
{
    PortalSessionKeeper::release(this);
    delete m_session.data();
    m_session.clear();
}

// The watcher is a child of this object, so it goes with it (and with the
// source) and its reply is never handled by an object that is gone.
void PortalLifecycle::watch(Call call, const ZDBusPendingCall &pending)
{
    m_call = call;
    m_recovery.noteCallOwner();
    auto *watcher = new ZDBusPendingCallWatcher(pending, this);
    m_watcher = watcher;
    ZObject::connect(
        watcher, &ZDBusPendingCallWatcher::finished, watcher,
        [this](ZDBusPendingCallWatcher *finished) { onReply(finished); }, Zu::DirectConnection);
}

void PortalLifecycle::onReply(ZDBusPendingCallWatcher *watcher)
{
    // Released before the handler runs: the handler may make the next call,
    // or its callbacks may delete the source and this object with it.
    m_watcher.clear();
    watcher->deleteLater();
    if (m_call == Call::CreateSession)
        onSessionCreated(watcher);
    else
        onStartSent(watcher);
}

void PortalLifecycle::onSessionCreated(ZDBusPendingCallWatcher *watcher)
{
    const ZDBusPendingReply<ZDBusObjectPath> reply = *watcher;
    if (reply.isError()) {
        const ZDBusError failure = reply.error();
        if (!holdForDeparture(Call::CreateSession, failure))
            fail(Call::CreateSession, failure);
        return;
    }
    const ZDBusObjectPath path = objectPathFromReplyArgument(reply.argumentAt(0));
    const ZString &sender = watcher->replySender();
    makeSession(path, sender.startsWith(":") ? sender : ZString(Portal::ServiceName));
}

void PortalLifecycle::makeSession(const ZDBusObjectPath &path, const ZString &owner)
{
    // The instance that made it has gone since: the restart brings a new one.
    if (owner.startsWith(":") && m_bus.nameOwner(ZString(Portal::ServiceName)) != owner) {
        zCDebug(logCategory()) << "The location portal left before its session could be used";
        closeSessionAt(owner, path, m_bus);
        m_state = State::Idle;
        return;
    }
    zCDebug(logCategory()) << "Location portal session is:" << path.path();
    m_source.m_report.reach(ClientReport::Stage::Starting);
    auto *proxy = new OrgFreedesktopPortalSessionInterface(owner, path.path(), m_bus, this);
    m_session = proxy;
    ZObject::connect(proxy, &OrgFreedesktopPortalSessionInterface::Closed, this,
                     &PortalLifecycle::onSessionClosed);
    m_state = State::Ready;
    advance();
}

void PortalLifecycle::onStartSent(ZDBusPendingCallWatcher *watcher)
{
    const ZDBusPendingReply<ZDBusObjectPath> reply = *watcher;
    if (reply.isError()) {
        dropRequest(false);
        const ZDBusError failure = reply.error();
        if (!holdForDeparture(Call::Start, failure))
            fail(Call::Start, failure);
        return;
    }
    // A portal that ignores the handle token names another Request.
    const ZDBusObjectPath request = objectPathFromReplyArgument(reply.argumentAt(0));
    if (m_request && request.path() != m_request->path() && !request.path().isEmpty()) {
        dropRequest(false);
        awaitResponse(request);
    }
    if (m_request)
        zCDebug(logCategory()) << "Waiting for the user's answer to the location portal:"
                               << request.path();
    advance(); // a source that wants nothing any more closes it now
}

void PortalLifecycle::onResponse(uint32_t response, const ZDBusArgument &)
{
    dropRequest(false); // answered: the portal has let it go
    if (response == Portal::ResponseSuccess) {
        zCDebug(logCategory()) << "Location portal session started";
        m_source.m_report.reach(ClientReport::Stage::Started);
        m_state = State::Started;
        advance();
        return;
    }
    if (response == Portal::ResponseCancelled)
        refuse(Portal::RefusedByUserError,
               "The user refused the application access to the location");
    else
        refuse(Portal::EndedWithoutAnswerError,
               "The location portal ended the request without an answer from the user");
}

// The user (or the portal) said no: the session goes, and nothing is asked
// again until the application asks.
void PortalLifecycle::refuse(const char *errorName, const char *reason)
{
    zCCritical(logCategory()) << reason;
    m_source.m_report.noteFailure("response", ZString(errorName), ZString(reason));
    halt();
}

// After a failure: the session goes, the source hears of it, and nothing is
// tried again until the application asks or the portal comes back.
void PortalLifecycle::halt()
{
    m_halted = true;
    closeSession();
    const ZPointer<PortalLifecycle> alive(this);
    m_source.raiseError(ZGeoPositionInfoSource::AccessError);
    if (alive)
        advance();
}

void PortalLifecycle::onLocationUpdated(const ZDBusObjectPath &session,
                                        const ZDBusArgument &location)
{
    if (!m_session || session.path() != m_session->path())
        return; // another session's, of this connection
    const std::optional<PortalVarDict> values = PortalVarDict::fromArgument(location);
    if (!values) {
        zCCritical(logCategory()) << "Unable to read the location portal's location: its type is"
                                  << ZString(location.signature());
        return;
    }
    // The same record, by the same rules, as from a GeoClue2 Location.
    const std::optional<LocationRecord> record = readLocationRecord(PortalLocationValues(*values));
    if (!record)
        return; // nothing answered: a pending single request waits on
    m_recovery.onPosition();
    m_source.onPortalPosition(*record); // may delete this object
}

void PortalLifecycle::onSessionClosed()
{
    zCWarning(logCategory()) << "The location portal closed the session";
    forgetSession();
    dropRequest(false);
    m_state = State::Idle;
    m_recovery.recover();
}

// A portal that the bus knows nothing of is not leaving: it was never there.
bool PortalLifecycle::holdForDeparture(Call call, const ZDBusError &failure)
{
    if (isMissingPortal(failure))
        return false;
    return m_recovery.holdIfDeparture(failure, [this, call, failure] { fail(call, failure); });
}

void PortalLifecycle::fail(Call call, const ZDBusError &failure)
{
    const char *failedCall = nullptr;
    if (isMissingPortal(failure)) {
        zCCritical(logCategory()) << "The location portal is not on the session bus:"
                                  << ZString(Portal::ServiceName) << failure.name()
                                  << failure.message();
        failedCall = "portal";
    } else if (isMissingLocation(failure)) {
        zCCritical(logCategory()) << "The desktop portal offers no location portal:"
                                  << ZString(Portal::LocationInterface) << failure.name()
                                  << failure.message();
        failedCall = "portal";
    } else if (call == Call::CreateSession) {
        zCCritical(logCategory()) << "Unable to create the location portal session:"
                                  << failure.name() << failure.message();
        failedCall = "create-session";
    } else {
        zCCritical(logCategory()) << "Unable to start the location portal session:"
                                  << failure.name() << failure.message();
        failedCall = "start";
    }
    m_source.m_report.noteFailure(failedCall, failure.name(), failure.message());
    halt();
}

// Calls to a portal that has gone are of no more use; a CreateSession may
// have reached the next instance instead, and its session is closed there.
void PortalLifecycle::abandonCalls()
{
    if (m_watcher && m_call == Call::CreateSession)
        closeWhenMade(*m_watcher, m_bus);
    delete m_watcher.data();
    m_watcher.clear();
    dropRequest(false);
    m_recovery.dropHeldFailure();
}

void PortalLifecycle::onPortalOwnerChanged(const ZString &, const ZString &oldOwner,
                                           const ZString &newOwner)
{
    if (!oldOwner.isEmpty()) {
        // The session went with the portal that made it.
        if (m_session) {
            if (m_recovery.isReportingDepartures())
                zCWarning(logCategory())
                    << "The location portal left the bus; its session is gone:" << oldOwner;
            forgetSession();
        }
        abandonCalls();
        m_state = State::Idle;
    }
    m_recovery.onOwnerChanged(newOwner);
}

bool PortalLifecycle::isReadyForRecovery() const
{
    return m_state == State::Idle && !m_watcher;
}

// The bus starts the portal on demand, as a desktop's session bus does.
bool PortalLifecycle::isServiceReachable() const
{
    return isPortalReachable();
}

void PortalLifecycle::onRecoveryBegun()
{
    m_halted = false;
}

void PortalLifecycle::renew()
{
    createSession();
}

void PortalLifecycle::onBusLost()
{
    const bool wanted = m_source.isClientWanted();
    forgetSession();
    abandonCalls();
    m_recovery.stop();
    m_state = State::Idle;
    m_busLost = true;
    if (!wanted)
        return;
    zCCritical(logCategory()) << "Lost the connection to the session bus";
    m_source.m_report.noteFailure("bus", ZString(), ZString());
    m_halted = true;
    m_source.raiseError(ZGeoPositionInfoSource::ClosedError);
}
