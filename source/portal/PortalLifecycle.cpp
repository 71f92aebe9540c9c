#include "PortalLifecycle.h"

#include "ClientReport.h"
#include "LogCategory.h"
#include "PortalLocationValues.h"
#include "PortalNames.h"
#include "RoadOwner.h"

#include <bus/PortalVarDict.h>
#include <bus/ReplyObjectPath.h>
#include <bus/TypedProperty.h>

#include <zu/core/ZDebug.h>
#include <zu/dbus/ZDBusPendingReply.h>
#include <zu/dbus/ZDBusServiceWatcher.h>

#include <algorithm>
#include <atomic>
#include <string>

namespace {

using State = PortalLifecycle::State;

constexpr AccuracyLevels PortalAccuracy{Portal::AccuracyNone, Portal::AccuracyStreet,
                                        Portal::AccuracyExact};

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
void closeSessionAt(const ZDBusConnection &bus, const ZString &owner,
                    const ZDBusObjectPath &session)
{
    OrgFreedesktopPortalSessionInterface proxy(owner, session.path(), bus);
    proxy.Close();
}

constexpr RoadLifecycle::Service PortalService{
    Portal::ServiceName,
    &closeSessionAt,
    {{"The location portal is not on the bus; waiting for it to come back",
      "The location portal keeps leaving the bus without a position; asking it again less "
      "often",
      "Creating a new session on the location portal"},
     "The location portal left the bus; its session is gone:",
     "The location portal left before its session could be used",
     "Lost the connection to the session bus"}};

} // namespace

PortalLifecycle::PortalLifecycle(RoadOwner &owner, ServiceRecovery::Clock *clock)
    : RoadLifecycle(owner, ZDBusConnection::sessionBus(), PortalService, clock),
      m_portal(ZString(Portal::ServiceName), ZString(Portal::ObjectPath), bus())
{
    m_portal.setSignalBacklogLimit("LocationUpdated", LocationUpdateBacklog);
    // The Location proxy tracks the portal's owner already, so watching it
    // costs no bus call.
    auto *watcher = new ZDBusServiceWatcher(Portal::ServiceName, bus(), this);
    ZObject::connect(watcher, &ZDBusServiceWatcher::serviceOwnerChanged, this,
                     [this](const ZString &, const ZString &oldOwner, const ZString &newOwner) {
                         onOwnerChanged(oldOwner, newOwner);
                     });
    ZObject::connect(watcher, &ZDBusServiceWatcher::connectionLost, this, [this] { onBusLost(); });
}

PortalLifecycle::~PortalLifecycle()
{
    giveBackWhenMade();
    dropRequest(true);
    if (m_session)
        m_session->Close();
}

bool PortalLifecycle::offersLocation() const
{
    return readProperty<uint32_t>(m_portal, "version").has_value();
}

ZDBusObjectPath PortalLifecycle::session() const
{
    return m_session ? ZDBusObjectPath(m_session->path()) : ZDBusObjectPath();
}

void PortalLifecycle::activate()
{
    if (!bus().isConnected()) {
        const ZDBusError failure = bus().lastError();
        zCCritical(logCategory()) << "No session bus, so no location portal ("
                                  << ZString(Portal::ServiceName) << "):" << failure.name()
                                  << failure.message();
        owner().report().noteFailure("bus", failure.name(), failure.message());
        setHalted(true);
        raise(wasBusLost() ? ZGeoPositionInfoSource::ClosedError
                           : ZGeoPositionInfoSource::AccessError);
        return;
    }
    RoadLifecycle::activate();
}

// The one place that decides, as on the system road. A session that is no
// longer wanted is closed whatever it is doing, a dialog still open with it.
void PortalLifecycle::advance()
{
    if (recovery().isHoldingFailure())
        return;
    const bool wanted = owner().isPositionWanted();
    if (m_request && !wanted) {
        zCDebug(logCategory()) << "No answer from the location portal's dialog while a "
                                  "position was wanted; closing its request";
        dropRequest(true);
        closeSession();
        return;
    }
    if (isCallInFlight() || m_request)
        return;
    switch (m_state) {
    case State::Idle:
        if (wanted && !isHalted() && !recovery().isPausing())
            createSession();
        break;
    case State::Ready:
        if (!wanted)
            closeSession();
        else if (!isHalted())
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
    const RoadOwner::Settings wanted = owner().settings();
    PortalVarDict options;
    options.insert("session_handle_token", ZVariant(nextToken()));
    // As the system road leaves the client's distance threshold: none.
    options.insert("distance-threshold", ZVariant(uint32_t{0}));
    options.insert("time-threshold",
                   ZVariant(static_cast<uint32_t>(wanted.updateInterval) / 1000u));
    options.insert("accuracy", ZVariant(accuracyForMethods(wanted.methods, PortalAccuracy)));
    m_state = State::Creating;
    watch(CreateSession, m_portal.CreateSession(options));
}

void PortalLifecycle::startSession()
{
    m_state = State::Starting;
    const ZString token = nextToken();
    // Listened to before the call goes out: the answer may come at once.
    awaitResponse(requestPath(bus().baseService(), token));
    PortalVarDict options;
    options.insert("handle_token", ZVariant(token));
    watch(Start, m_portal.Start(session(), ZString(), options));
}

void PortalLifecycle::awaitResponse(const ZDBusObjectPath &request)
{
    auto *proxy =
        new OrgFreedesktopPortalRequestInterface(m_session->service(), request.path(), bus(), this);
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
        m_session->Close();
        forgetSession();
    }
    m_state = State::Idle;
}

void PortalLifecycle::forgetSession()
{
    delete m_session.data();
    m_session.clear();
    m_latest.reset();
}

void PortalLifecycle::onReply(int call, const ZDBusPendingCall &reply)
{
    if (call == CreateSession)
        onSessionCreated(reply);
    else
        onStartSent(reply);
}

void PortalLifecycle::onSessionCreated(const ZDBusPendingCall &reply)
{
    if (reply.isError()) {
        onCallFailed(CreateSession, reply.error());
        return;
    }
    const ZDBusObjectPath path =
        objectPathFromReplyArgument(ZDBusPendingReply<ZDBusObjectPath>(reply).argumentAt(0));
    makeSession(path, answeringInstance(reply));
}

void PortalLifecycle::makeSession(const ZDBusObjectPath &path, const ZString &owner)
{
    if (hasLeftBeforeUse(owner, path))
        return;
    zCDebug(logCategory()) << "Location portal session is:" << path.path();
    this->owner().report().reach(ClientReport::Stage::Starting);
    auto *proxy = new OrgFreedesktopPortalSessionInterface(owner, path.path(), bus(), this);
    m_session = proxy;
    ZObject::connect(proxy, &OrgFreedesktopPortalSessionInterface::Closed, this,
                     &PortalLifecycle::onSessionClosed);
    m_state = State::Ready;
    advance();
}

void PortalLifecycle::onStartSent(const ZDBusPendingCall &reply)
{
    if (reply.isError()) {
        dropRequest(false);
        onCallFailed(Start, reply.error());
        return;
    }
    // A portal that ignores the handle token names another Request.
    const ZDBusObjectPath request =
        objectPathFromReplyArgument(ZDBusPendingReply<ZDBusObjectPath>(reply).argumentAt(0));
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
        owner().report().reach(ClientReport::Stage::Started);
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
    owner().report().noteFailure("response", ZString(errorName), ZString(reason));
    halt();
}

// After a failure: the session goes, the owner hears of it, and nothing is
// tried again until the application asks or the portal comes back.
void PortalLifecycle::halt()
{
    setHalted(true);
    closeSession();
    if (raise(ZGeoPositionInfoSource::AccessError))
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
    m_latest = record;
    recovery().onPosition();
    if (owner().handOn(*record)) // may delete this object
        advance();
}

void PortalLifecycle::onSessionClosed()
{
    zCWarning(logCategory()) << "The location portal closed the session";
    forgetSession();
    dropRequest(false);
    m_state = State::Idle;
    recovery().recover(ServiceRecovery::Cause::SessionClosed);
}

// A portal that the bus knows nothing of is not leaving: it was never there.
bool PortalLifecycle::isAbsence(const ZDBusError &failure) const
{
    return isMissingPortal(failure);
}

void PortalLifecycle::fail(int call, const ZDBusError &failure)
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
    } else if (call == CreateSession) {
        zCCritical(logCategory()) << "Unable to create the location portal session:"
                                  << failure.name() << failure.message();
        failedCall = "create-session";
    } else {
        zCCritical(logCategory()) << "Unable to start the location portal session:"
                                  << failure.name() << failure.message();
        failedCall = "start";
    }
    owner().report().noteFailure(failedCall, failure.name(), failure.message());
    halt();
}

bool PortalLifecycle::forgetServed()
{
    const bool had = m_session;
    forgetSession();
    dropRequest(false);
    return had;
}
