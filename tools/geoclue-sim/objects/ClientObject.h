#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "objects/ExportedObject.h"
#include "objects/LocationObject.h"
#include "objects/LocationReaper.h"
#include "tracks/Fix.h"

namespace geosim {

// "/org/freedesktop/GeoClue2/Client/N": the per-application object of one
// peer. Only that peer may use it; it gets a new Location object for every fix
// that passes its thresholds while it is started.
class ClientObject final : public ExportedObject
{
public:
    struct Hooks
    {
        LocationReaper *reaper = nullptr;
        std::function<void()> activeChanged;                    // for the Manager's InUse
        std::function<std::shared_ptr<const Fix>()> currentFix; // announced at once on Start
    };

    ClientObject(ServiceContext &context, std::string path, std::string owner, Hooks hooks);
    int publish();

    const std::string &ownerName() const { return m_owner; }
    bool isActive() const { return m_active; }
    // Announces `fix` when the client is started, its accuracy level admits
    // the source's and the fix passes the thresholds; whether it was announced.
    // `announceChange`: also PropertiesChanged for the new Location.
    bool deliver(const std::shared_ptr<const Fix> &fix, bool announceChange = true);
    // PropertiesChanged for the Location property.
    void announceLocationChange() { emitPropertiesChanged({"Location"}); }

protected:
    const std::string *owner() const override { return &m_owner; }
    std::span<const std::string_view> propertyNames() const override;
    void propertyValue(std::size_t index, BusValue &out) const override;
    bool overrideKind(PropertyOverrides::Kind &kind) const override;
    bool isWritable(std::size_t index) const override;
    int writeProperty(std::size_t index, const BusValue &value, sd_bus_error *error) override;

private:
    static const sd_bus_vtable *vtable();
    static int onStart(sd_bus_message *message, void *userdata, sd_bus_error *error);
    static int onStop(sd_bus_message *message, void *userdata, sd_bus_error *error);
    int start(MessagePtr &reply, sd_bus_message *call, sd_bus_error *error);
    int stop(MessagePtr &reply, sd_bus_message *call);
    void noteIfUnserved();
    bool belowThreshold(const Fix &fix, uint64_t fixSeconds) const;
    bool announce(const std::shared_ptr<const Fix> &fix, bool announceChange);
    void sendLocationUpdated(const std::string &oldPath, const std::string &newPath);

    std::string m_owner;
    Hooks m_hooks;
    bool m_active = false;
    std::string m_desktopId;
    uint32_t m_distanceThreshold = 0;
    uint32_t m_timeThreshold = 0;
    uint32_t m_requestedAccuracyLevel = 4;
    std::string m_locationPath = "/";
    uint64_t m_nextLocation = 1;
    // Shared with the Location objects, which may outlive the client in the reaper.
    std::shared_ptr<LocationTree> m_locations;
    std::unique_ptr<LocationObject> m_current;
    std::unique_ptr<LocationObject> m_previous;
    std::shared_ptr<const Fix> m_lastSignalled;
    uint64_t m_lastSignalledSeconds = 0;
    // Whether stderr has said why this client gets nothing (once each).
    bool m_levelNoted = false;
    bool m_deniedNoted = false;
};

} // namespace geosim
