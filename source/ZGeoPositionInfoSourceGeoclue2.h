#pragma once

#include "ClientReport.h"

#include <bus/OrgFreedesktopGeoClue2ManagerInterface.h>

#include <zu/core/ZLoggingCategory.h>
#include <zu/positioning/ZGeoPositionInfoSource.h>

#include <cstdint>
#include <memory>

class ClientLifecycle;
class PortalLifecycle;
struct LocationRecord;
class ZDBusObjectPath;
class ZTimer;

// The plug-in's one logging category, "zu.positioning.geoclue2".
const ZLoggingCategory &logCategory();

// A position source fed by the GeoClue2 location service on the system bus.
// It has a Client of its own on the service while continuous updates or a
// single request want positions, and turns every Location object the Client
// announces into a position record. The application may delete it from inside
// any of its signals. How far its client came is readable by name through
// its properties (see ClientReport).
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

    const ClientReport &clientReport() const { return m_report; }

private:
    friend class ZGeoPositionInfoSourceGeoclue2TestAccess; // defined by the tests only
    friend class ClientLifecycle;
    friend class PortalLifecycle;
    friend class ServiceRecovery;

    void onRequestTimeout();
    ZTimer &requestTimer();
    bool isRequestPending() const;
    void raiseError(Error code);

    // What the Client's life cycle (ClientLifecycle) asks of the source.
    bool isClientWanted() const;
    void activateClient();
    void deactivateClient();
    bool applyClientSettings();
    void writeClientSetting(const char *property, bool written);
    // The service's restarts and the loss of the bus.
    void watchService();
    void unwatchService();
    void onServiceOwnerChanged(const ZString &service, const ZString &oldOwner,
                               const ZString &newOwner);
    void onBusLost();

    void onLocationUpdated(const ZDBusObjectPath &oldLocation, const ZDBusObjectPath &newLocation);
    // A position from the location portal (the road from inside a sandbox).
    void onPortalPosition(const LocationRecord &record);
    // What both roads do with a position: kept, noted and emitted. False when
    // the application deleted the source from inside the emission.
    bool handOn(const LocationRecord &record);

    void loadCachedPosition();
    void storeCachedPosition();

    ZTimer *m_requestTimer = nullptr; // made with the first single request
    // One Manager proxy for every source of the process (see sharedManager()).
    std::shared_ptr<OrgFreedesktopGeoClue2ManagerInterface> m_manager;
    // After the Manager, which it uses until it is gone.
    std::unique_ptr<ClientLifecycle> m_lifecycle;
    // Set on the portal road only, which then takes the place of the above.
    std::unique_ptr<PortalLifecycle> m_portal;
    // One watcher of the service for every source of the process (see
    // watchService()), with what this source has heard from it: the owner it
    // knows, and whether the bus was up when it began to listen.
    struct ServiceWatch;
    std::shared_ptr<ServiceWatch> m_serviceWatch;
    ZString m_serviceOwner;
    bool m_busWatched = false;
    bool m_running = false;
    bool m_satelliteFix = false;
    // m_lastPosition came from the service, not from the last-position file:
    // only such a position is worth writing back.
    bool m_positionReceived = false;
    Error m_errorCode = NoError;
    ZGeoPositionInfo m_lastPosition;
    ClientReport m_report;
};
