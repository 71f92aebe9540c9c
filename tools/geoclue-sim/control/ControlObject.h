#pragma once

#include <map>
#include <string>

#include "objects/ManagerObject.h"
#include "objects/ServiceContext.h"
#include "sdbus/SdBusHandles.h"

namespace geosim {

// "/io/zuframework/GeoClue2Simulator", interface
// "io.zuframework.GeoClue2Simulator.Control": lets tests and scripts publish
// fixes, change what the service reports, arm faults and read the call log.
// Only peers of the simulator's own user (or root) may use it.
class ControlObject
{
public:
    ControlObject(ServiceContext &context, ManagerObject &manager);
    ControlObject(const ControlObject &) = delete;
    ControlObject &operator=(const ControlObject &) = delete;

    int publish();

private:
    static const sd_bus_vtable *vtable();
    static int onPublishLocation(sd_bus_message *message, void *userdata, sd_bus_error *error);
    static int onSetAvailableAccuracyLevel(sd_bus_message *message, void *userdata,
                                           sd_bus_error *error);
    static int onSetProperty(sd_bus_message *message, void *userdata, sd_bus_error *error);
    static int onFailNext(sd_bus_message *message, void *userdata, sd_bus_error *error);
    static int onDelayNext(sd_bus_message *message, void *userdata, sd_bus_error *error);
    static int onDropNext(sd_bus_message *message, void *userdata, sd_bus_error *error);
    static int onCallLog(sd_bus_message *message, void *userdata, sd_bus_error *error);
    static int onClients(sd_bus_message *message, void *userdata, sd_bus_error *error);
    static int onReset(sd_bus_message *message, void *userdata, sd_bus_error *error);

    // True when the sender runs as the simulator's user or as root.
    bool mayControl(sd_bus_message *message, sd_bus_error *error);
    int readFix(sd_bus_message *message, Fix &fix, sd_bus_error *error);

    ServiceContext &m_context;
    ManagerObject &m_manager;
    SlotPtr m_slot;
    std::map<std::string, bool, std::less<>> m_allowedPeers;
};

} // namespace geosim
