#include "ZGeoPositionInfoSourceGeoclue2.h"

#include "ClientLifecycle.h"
#include "GeoClueNames.h"
#include "LastPositionFile.h"
#include "PortalLifecycle.h"
#include "PortalRoad.h"
#include "SharedWhileHeld.h"

#include <bus/Timestamp.h>

#include <zu/core/ZDebug.h>
#include <zu/core/ZMetaObject.h>
#include <zu/core/ZPointer.h>
#include <zu/core/ZTimer.h>
#include <zu/dbus/ZDBusConnection.h>

namespace {

using namespace GeoClue;

constexpr int MinimumUpdateInterval = 1000; // ms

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
        return new OrgFreedesktopGeoClue2ManagerInterface(
            ZString(ServiceName), ZString(ManagerPath), ZDBusConnection::systemBus());
    });
}

} // namespace

const ZLoggingCategory &logCategory()
{
    static const ZLoggingCategory category("zu.positioning.geoclue2");
    return category;
}

namespace {

using Source = ZGeoPositionInfoSourceGeoclue2;

// A read-only property of the client's report, a string.
template <class Read> ZMetaProperty::Reader reportReader(Read read)
{
    return [read](const ZObject *object, const ZMetaProperty &) {
        return ZVariant(read(static_cast<const Source *>(object)->clientReport()));
    };
}

} // namespace

const ZMetaObject &ZGeoPositionInfoSourceGeoclue2::staticMetaObject()
{
    const auto read = ZMetaProperty::Read;
    using Report = const ClientReport &;
    static const ZMetaObject meta =
        ZMetaObjectBuilder("ZGeoPositionInfoSourceGeoclue2",
                           &ZGeoPositionInfoSource::staticMetaObject())
            .property("clientStage", "ZString", read, reportReader([](Report r) {
                          return ZString(ClientReport::stageName(r.stage()));
                      }))
            .property("failedCall", "ZString", read,
                      reportReader([](Report r) { return r.failedCall(); }))
            .property("failedCallError", "ZString", read,
                      reportReader([](Report r) { return r.failedCallError(); }))
            .property("failedCallMessage", "ZString", read,
                      reportReader([](Report r) { return r.failedCallMessage(); }))
            .property("refusedSetting", "ZString", read,
                      reportReader([](Report r) { return r.refusedSetting(); }))
            .property("refusedSettingError", "ZString", read,
                      reportReader([](Report r) { return r.refusedSettingError(); }))
            .property("refusedSettingMessage", "ZString", read,
                      reportReader([](Report r) { return r.refusedSettingMessage(); }))
            .build();
    return meta;
}

Z_OBJECT_IMPL(ZGeoPositionInfoSourceGeoclue2, ZGeoPositionInfoSource)

ZGeoPositionInfoSourceGeoclue2::ZGeoPositionInfoSourceGeoclue2(ZObject *parent)
    : ZGeoPositionInfoSource(parent), m_manager(sharedManager()),
      m_lifecycle(std::make_unique<ClientLifecycle>(*this, *m_manager)),
      m_portal(isPortalRoadChosen() ? std::make_unique<PortalLifecycle>(*this) : nullptr)
{
    // Before the cache is read and before any Location can be read: the binding
    // turns a received (tt) into a Timestamp with these operators.
    registerTimestampMarshallOperators();
    loadCachedPosition();
    if (!m_portal)
        watchService();
}

// The life cycle goes first and gives the source's own client back to the
// service (no Stop is sent). The children (timer, unanswered watchers) go
// with the base, and a watcher that goes cancels its call, so no reply
// handler runs afterwards.
ZGeoPositionInfoSourceGeoclue2::~ZGeoPositionInfoSourceGeoclue2()
{
    unwatchService();
    storeCachedPosition();
}

void ZGeoPositionInfoSourceGeoclue2::setUpdateInterval(int msec)
{
    ZGeoPositionInfoSource::setUpdateInterval(msec);
    applyClientSettings();
}

void ZGeoPositionInfoSourceGeoclue2::setPreferredPositioningMethods(PositioningMethods methods)
{
    ZGeoPositionInfoSource::setPreferredPositioningMethods(methods);
    applyClientSettings();
}

ZGeoPositionInfo ZGeoPositionInfoSourceGeoclue2::lastKnownFix(bool satelliteOnly) const
{
    if (satelliteOnly && !m_satelliteFix)
        return ZGeoPositionInfo();
    return m_lastPosition;
}

ZGeoPositionInfoSource::PositioningMethods ZGeoPositionInfoSourceGeoclue2::supportedMethods() const
{
    if (m_portal)
        return m_portal->isPortalReachable() ? AllPositioningMethods : NoPositioningMethods;
    // An unreadable level must not pass for level 0.
    const std::optional<uint32_t> level = m_manager->availableAccuracyLevel();
    if (!level) {
        // A query that records the failure; the source itself is never const.
        const_cast<ZGeoPositionInfoSourceGeoclue2 *>(this)->raiseError(AccessError);
        return NoPositioningMethods;
    }
    return methodsForAccuracyLevel(*level);
}

int ZGeoPositionInfoSourceGeoclue2::minimumInterval() const
{
    return MinimumUpdateInterval;
}

ZGeoPositionInfoSource::Error ZGeoPositionInfoSourceGeoclue2::currentError() const
{
    return m_errorCode;
}

void ZGeoPositionInfoSourceGeoclue2::startUpdates()
{
    if (m_running) {
        zCWarning(logCategory()) << "Already running";
        return;
    }
    zCDebug(logCategory()) << "Starting updates";
    m_running = true;
    activateClient();
    // Queued, so the application gets the stored position after this call returns.
    if (m_lastPosition.isValid()) {
        ZMetaObject::invokeMethod(this, "positionUpdated", Zu::QueuedConnection,
                                  Z_ARG(ZGeoPositionInfo, m_lastPosition));
    }
}

void ZGeoPositionInfoSourceGeoclue2::endUpdates()
{
    if (!m_running) {
        zCWarning(logCategory()) << "Already stopped";
        return;
    }
    zCDebug(logCategory()) << "Stopping updates";
    m_running = false;
    deactivateClient(); // a pending single request goes on
}

void ZGeoPositionInfoSourceGeoclue2::requestSingleUpdate(int timeout)
{
    if (timeout != 0 && timeout < minimumInterval()) {
        updateTimeout.emit();
        return;
    }
    if (isRequestPending()) {
        zCDebug(logCategory()) << "Request timer was active, ignoring startUpdates";
        return;
    }
    // Started first, so that activateClient sees the request pending.
    requestTimer().start(timeout == 0 ? DefaultSingleUpdateTimeout : timeout);
    activateClient();
}

// Made with the first request: many sources only ever run continuous updates,
// and a timer costs each an object and a connection.
ZTimer &ZGeoPositionInfoSourceGeoclue2::requestTimer()
{
    if (!m_requestTimer) {
        m_requestTimer = new ZTimer(this);
        m_requestTimer->setSingleShot(true);
        ZObject::connect(m_requestTimer, &ZTimer::timeout, this,
                         &ZGeoPositionInfoSourceGeoclue2::onRequestTimeout);
    }
    return *m_requestTimer;
}

bool ZGeoPositionInfoSourceGeoclue2::isRequestPending() const
{
    return m_requestTimer && m_requestTimer->isActive();
}

void ZGeoPositionInfoSourceGeoclue2::onRequestTimeout()
{
    zCDebug(logCategory()) << "Request update timeout occurred";
    const ZPointer<ZGeoPositionInfoSourceGeoclue2> alive(this);
    updateTimeout.emit();
    if (alive)
        deactivateClient();
}

void ZGeoPositionInfoSourceGeoclue2::raiseError(Error code)
{
    // Stored first, so that a receiver of error sees it through currentError().
    m_errorCode = code;
    error.emit(code);
}

void ZGeoPositionInfoSourceGeoclue2::loadCachedPosition()
{
    readLastPositionFile(m_lastPosition);
}

void ZGeoPositionInfoSourceGeoclue2::storeCachedPosition()
{
    // Also a loaded position: the file may have gone since; a newer one that
    // another source has put there stays.
    writeLastPositionFile(m_lastPosition);
}
