#include "ZGeoPositionInfoSourceGeoclue2.h"

#include "LastPositionFile.h"
#include "LocationRecord.h"
#include "PositionRoad.h"
#include "RoadChoice.h"

#include <bus/Timestamp.h>

#include <zu/core/ZDebug.h>
#include <zu/core/ZMetaObject.h>
#include <zu/core/ZPointer.h>
#include <zu/core/ZTimer.h>

namespace {

constexpr int MinimumUpdateInterval = 1000; // ms

// A single update whose request gives no timeout waits this long (ms).
constexpr int DefaultSingleUpdateTimeout = 120000;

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
    : ZGeoPositionInfoSource(parent)
{
    // Before the cache is read and before any Location can be read: the binding
    // turns a received (tt) into a Timestamp with these operators.
    registerTimestampMarshallOperators();
    loadCachedPosition();
    m_road = makeRoad(*this);
}

// The road goes first (it is the last member) and gives the source's own
// client back to the service (no Stop is sent). The children (the request
// timer) go with the base.
ZGeoPositionInfoSourceGeoclue2::~ZGeoPositionInfoSourceGeoclue2()
{
    storeCachedPosition();
}

void ZGeoPositionInfoSourceGeoclue2::setUpdateInterval(int msec)
{
    ZGeoPositionInfoSource::setUpdateInterval(msec);
    m_road->applySettings();
}

void ZGeoPositionInfoSourceGeoclue2::setPreferredPositioningMethods(PositioningMethods methods)
{
    ZGeoPositionInfoSource::setPreferredPositioningMethods(methods);
    m_road->applySettings();
}

ZGeoPositionInfo ZGeoPositionInfoSourceGeoclue2::lastKnownFix(bool satelliteOnly) const
{
    if (satelliteOnly && !m_satelliteFix)
        return ZGeoPositionInfo();
    return m_lastPosition;
}

ZGeoPositionInfoSource::PositioningMethods ZGeoPositionInfoSourceGeoclue2::supportedMethods() const
{
    // A query that may record a failure (an unreadable level raises an error):
    // the road is the source's own, never const.
    return m_road->supportedMethods();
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
    activateRoad();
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
    m_road->settle(); // a pending single request goes on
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
    // Started first, so that the road sees the request pending.
    requestTimer().start(timeout == 0 ? DefaultSingleUpdateTimeout : timeout);
    activateRoad();
    // "Where am I now" while following: the road's current location answers
    // it, from the loop (the application hears of it after this returns, as
    // of any position).
    if (m_running) {
        ZTimer::singleShot(0, this, [this] {
            if (isRequestPending() && m_running)
                m_road->answerWithCurrentLocation();
        });
    }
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
        m_road->settle();
}

bool ZGeoPositionInfoSourceGeoclue2::isPositionWanted() const
{
    return m_running || isRequestPending();
}

void ZGeoPositionInfoSourceGeoclue2::activateRoad()
{
    if (isPositionWanted())
        m_road->activate();
}

RoadOwner::Settings ZGeoPositionInfoSourceGeoclue2::settings() const
{
    return {updateInterval(), preferredPositioningMethods()};
}

bool ZGeoPositionInfoSourceGeoclue2::handOn(const LocationRecord &record)
{
    if (isRequestPending())
        m_requestTimer->stop();
    m_lastPosition = record.position;
    m_satelliteFix = record.satelliteFix;
    m_report.reach(ClientReport::Stage::Positioned);
    const ZPointer<ZGeoPositionInfoSourceGeoclue2> alive(this);
    positionUpdated.emit(m_lastPosition);
    if (!alive)
        return false;
    zCDebug(logCategory()) << "New position:" << m_lastPosition;
    return true;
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
