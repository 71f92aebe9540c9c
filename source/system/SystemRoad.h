#pragma once

#include "PositionRoad.h"
#include "ServiceRecovery.h"

#include <zu/core/ZString.h>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class ClientLifecycle;
struct LocationRecord;
class OrgFreedesktopGeoClue2ClientInterface;
class OrgFreedesktopGeoClue2LocationInterface;
class OrgFreedesktopGeoClue2ManagerInterface;
class RoadOwner;
class ZDBusObjectPath;

// The road by GeoClue2 on the system bus. It owns what only this road needs:
// the Manager proxy and the watch of the service (each shared by the sources
// of the process), the source's client life cycle, and the reads of the
// Location objects that the client announces (through the Location proxy
// that the sources of the process share).
class SystemRoad : public PositionRoad
{
public:
    // The service's recovery waits on `clock` (the event loop's without one).
    explicit SystemRoad(RoadOwner &owner, ServiceRecovery::Clock *clock = nullptr);
    ~SystemRoad() override;
    SystemRoad(const SystemRoad &) = delete;
    SystemRoad &operator=(const SystemRoad &) = delete;

    void activate() override;
    void settle() override;
    void applySettings() override;
    void answerWithCurrentLocation() override;
    ZGeoPositionInfoSource::PositioningMethods supportedMethods() override;

    // The current Client proxy, null while there is none.
    OrgFreedesktopGeoClue2ClientInterface *client() const;
    ClientLifecycle &lifecycle() const { return *m_lifecycle; }

    // What the client's life cycle asks of its road. The client was made and
    // is wanted: its settings are written; false when it must not start.
    bool configureClient();
    // The client announced the Location object at `newLocation` (a valid
    // object path, as the bus checked it).
    void onLocationUpdated(std::string_view oldLocation, std::string_view newLocation);
    void onLocationUpdated(const ZDBusObjectPath &oldLocation, const ZDBusObjectPath &newLocation);
    // Reads the client's Location property and hands on the position there,
    // if any; `again`: also when it was handed on before.
    void handOnCurrentLocation(bool again);

    // How long the reads of one position may hold the thread (a few seconds
    // unless set; a test that waits for it sets less).
    void setLocationReadTimeout(std::chrono::milliseconds timeout)
    {
        m_locationReadTimeout = timeout;
    }

private:
    struct ServiceWatch;
    struct LocationSpare;
    struct PendingRead;

    void writeClientSetting(const char *property, bool written);
    // `asked`: the application asked for the client's current Location,
    // rather than the client announcing it.
    void handOnLocation(const ZDBusObjectPath &location, bool asked = false);
    // The position at `location`, read in a wait of its own.
    std::optional<LocationRecord> readAlone(const ZDBusObjectPath &location);
    std::optional<LocationRecord> readLocation(OrgFreedesktopGeoClue2LocationInterface &proxy,
                                               bool &unanswered) const;
    // The other sources' updates that wait for the loop, taken now: their
    // reads go out with this one's.
    void gatherWaitingUpdates(const ZString &service);
    // Reads every one's Location in one wait and hands each on in turn.
    using PendingReads = std::deque<PendingRead>;
    static void handOnTogether(PendingReads &reads);
    static void handOnPending(PendingRead &read, bool taken);
    // Whether a position of this road among `reads` is still to be handed on.
    bool hasPendingRead(const PendingReads &reads) const;
    void finishHandOn(const ZDBusObjectPath &location, const std::optional<LocationRecord> &record);
    void watchService();
    void takeServiceOwner();
    void onServiceOwnerChanged(const ZString &oldOwner, const ZString &newOwner);
    void onBusLost();

    RoadOwner &m_owner;
    // One Manager proxy for every source of the process (see sharedManager()).
    std::shared_ptr<OrgFreedesktopGeoClue2ManagerInterface> m_manager;
    // The Location proxy of the last position, one for the process.
    std::shared_ptr<LocationSpare> m_locationSpare;
    // After the Manager, which it uses until it is gone.
    std::unique_ptr<ClientLifecycle> m_lifecycle;
    // One watcher of the service for every source of the process, with what
    // this road has heard from it: the owner it knows, and whether the bus
    // was up when it began to listen.
    std::shared_ptr<ServiceWatch> m_serviceWatch;
    ZString m_serviceOwner;
    bool m_serviceOwnerTaken = false;
    bool m_busWatched = false;
    std::chrono::milliseconds m_locationReadTimeout;
};
