#pragma once

#include <bus/OrgFreedesktopGeoClue2ClientInterface.h>
#include <bus/OrgFreedesktopGeoClue2ManagerInterface.h>

#include <zu/core/ZLoggingCategory.h>
#include <zu/core/ZPointer.h>
#include <zu/positioning/ZGeoPositionInfoSource.h>

#include <cstdint>

class ZDBusPendingCallWatcher;
class ZTimer;

// The plug-in's one logging category, "zu.positioning.geoclue2".
const ZLoggingCategory &logCategory();

// A position source fed by the GeoClue2 location service on the system bus.
// It acquires a Client from the Manager while continuous updates or a single
// request want positions, and turns every Location object the Client announces
// into a position record.
class ZGeoPositionInfoSourceGeoclue2 : public ZGeoPositionInfoSource
{
    Z_OBJECT
public:
    explicit ZGeoPositionInfoSourceGeoclue2(ZObject *parent = nullptr);
    ~ZGeoPositionInfoSourceGeoclue2() override;

    void setUpdateInterval(int msec) override;
    void setPreferredPositioningMethods(PositioningMethods methods) override;
    ZGeoPositionInfo lastKnownFix(bool satelliteOnly = false) const override;
    PositioningMethods supportedMethods() const override;
    int minimumInterval() const override;
    Error currentError() const override;
    void startUpdates() override;
    void endUpdates() override;
    void requestSingleUpdate(int timeout = 0) override;

private:
    friend class ZGeoPositionInfoSourceGeoclue2TestAccess; // defined by the tests only

    using ReplyHandler = void (ZGeoPositionInfoSourceGeoclue2::*)(ZDBusPendingCallWatcher *);

    void onRequestTimeout();
    void raiseError(Error code);

    // The Client's life cycle.
    void activateClient();
    void deactivateClient();
    void acquireClient();
    bool applyClientSettings();
    void watchReply(const ZDBusPendingCall &call, ReplyHandler handler);
    void onClientAcquired(ZDBusPendingCallWatcher *watcher);
    void onClientStarted(ZDBusPendingCallWatcher *watcher);
    void onClientStopped(ZDBusPendingCallWatcher *watcher);
    // The service's restarts and the loss of the bus.
    void watchService();
    void onServiceOwnerChanged(const ZString &service, const ZString &oldOwner,
                               const ZString &newOwner);
    void onBusLost();
    bool isClientWanted() const;
    void acquireAgain();
    bool isServiceReachable() const;

    void onLocationUpdated(const ZDBusObjectPath &oldLocation, const ZDBusObjectPath &newLocation);

    void loadCachedPosition();
    void storeCachedPosition();

    ZTimer *requestTimer;
    OrgFreedesktopGeoClue2ManagerInterface manager;
    ZPointer<OrgFreedesktopGeoClue2ClientInterface> client;
    bool running = false;
    bool satelliteFix = false;
    // lastPosition came from the service, not from the last-position file:
    // only such a position is worth writing back.
    bool positionReceived = false;
    // GetClient calls in flight: a restarted service gets a new one only when
    // none is on its way.
    int acquiring = 0;
    // The service left while a GetClient was on its way: once that has
    // failed, a new one is sent if the service can be reached.
    bool acquireAfterFailure = false;
    Error errorCode = NoError;
    ZGeoPositionInfo lastPosition;
};
