#pragma once

#include "ClientReport.h"
#include "LogCategory.h"
#include "RoadOwner.h"

#include <zu/positioning/ZGeoPositionInfoSource.h>

#include <memory>

class PositionRoad;
struct LocationRecord;
class ZTimer;

// A position source fed by the GeoClue2 location service on the system bus,
// or from inside a sandbox by the desktop's location portal: one road, chosen
// when the source is made (PositionRoad). While continuous updates or a single
// request want positions, the road has a client (a session) of the source's
// own and hands on every position it brings. The application may delete the
// source from inside any of its signals. How far its client came is readable
// by name through its properties (see ClientReport).
class ZGeoPositionInfoSourceGeoclue2 : public ZGeoPositionInfoSource, private RoadOwner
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

    void onRequestTimeout();
    ZTimer &requestTimer();
    bool isRequestPending() const;
    // Called right after m_running was set or m_requestTimer started.
    void activateRoad();

    // What the road asks of its owner.
    bool isPositionWanted() const override;
    Settings settings() const override;
    bool handOn(const LocationRecord &record) override;
    ClientReport &report() override { return m_report; }
    void raiseError(Error code) override;

    void loadCachedPosition();
    void storeCachedPosition();

    ZTimer *m_requestTimer = nullptr; // made with the first single request
    bool m_running = false;
    bool m_satelliteFix = false;
    Error m_errorCode = NoError;
    ZGeoPositionInfo m_lastPosition;
    ClientReport m_report;
    // Last: it goes first, and it calls back into what is above.
    std::unique_ptr<PositionRoad> m_road;
};
