#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "sdbus/SdBusHandles.h"

namespace geosim {

class LocationObject;

// Serves the Location objects of one client ("<client>/Location/M") through
// one fallback registration at "<client>/Location", so that publishing a fix
// costs a map entry instead of an object and a vtable registered with sd-bus
// (and their removal a few seconds later): at thousands of fixes a second that
// registration was most of the simulator's work. The objects look as before on
// the bus: their properties, introspection and node listing, and
// UnknownMethod once they are gone.
class LocationTree
{
public:
    LocationTree(sd_bus *bus, std::string prefix) : m_bus(bus), m_prefix(std::move(prefix)) {}
    LocationTree(const LocationTree &) = delete;
    LocationTree &operator=(const LocationTree &) = delete;

    const std::string &prefix() const { return m_prefix; }
    // Registers the fallback handlers; negative errno on failure.
    int publish();

    // A Location object enters the tree when it is published and leaves it when
    // it is destroyed; each holds the tree, so the tree outlives them all.
    void add(LocationObject &location);
    void remove(const LocationObject &location);

private:
    static int onMessage(sd_bus_message *message, void *userdata, sd_bus_error *error);
    static int onFind(sd_bus *bus, const char *path, const char *interface, void *userdata,
                      void **found, sd_bus_error *error);
    static int onEnumerate(sd_bus *bus, const char *prefix, void *userdata, char ***nodes,
                           sd_bus_error *error);
    LocationObject *find(std::string_view path) const;
    int handle(sd_bus_message *message, const char *path) const;

    sd_bus *m_bus;
    std::string m_prefix;
    std::unordered_map<std::string_view, LocationObject *> m_locations; // keyed by their paths
    SlotPtr m_callbackSlot;
    SlotPtr m_vtableSlot;
    SlotPtr m_enumeratorSlot;
};

} // namespace geosim
