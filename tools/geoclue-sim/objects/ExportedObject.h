#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "control/PropertyOverrides.h"
#include "objects/ServiceContext.h"
#include "sdbus/BusValue.h"
#include "sdbus/SdBusHandles.h"

namespace geosim {

// A GeoClue2 object on the bus. Its sd-bus vtable describes the interface (and
// so gives the introspection data and dispatches methods); the Properties
// interface is served here instead, so values keep the type they were given in,
// every access is logged, checked against the owner and open to faults.
class ExportedObject
{
public:
    ExportedObject(ServiceContext &context, std::string path, const char *interface);
    virtual ~ExportedObject() = default;
    ExportedObject(const ExportedObject &) = delete;
    ExportedObject &operator=(const ExportedObject &) = delete;

    const std::string &path() const { return m_path; }
    const char *interface() const { return m_interface; }

    // Serves `message` when it is a Properties call for this object: 1 when
    // handled, 0 to leave it to sd-bus.
    int dispatch(sd_bus_message *message);

protected:
    // Registers the vtable (with this object as its user data) and the
    // Properties handler; negative errno on failure.
    int exportObject(const sd_bus_vtable *vtable);

    // The only peer allowed to use the object, or nullptr for anyone.
    virtual const std::string *owner() const { return nullptr; }
    virtual std::span<const std::string_view> propertyNames() const = 0;
    // The object's own value of a property (before overrides).
    virtual void propertyValue(std::size_t index, BusValue &out) const = 0;
    virtual bool overrideKind(PropertyOverrides::Kind &) const { return false; }
    virtual bool isWritable(std::size_t) const { return false; }
    // Stores a written value: 1 when it changed, 0 when it was the same,
    // negative (with `error` set) when it is refused.
    virtual int writeProperty(std::size_t, const BusValue &, sd_bus_error *error);

    // PropertiesChanged with the current values of the named properties.
    void emitPropertiesChanged(std::initializer_list<std::string_view> names);
    void emitPropertiesChanged(std::span<const std::string_view> names);

    ServiceContext &m_context;

private:
    static int onMessage(sd_bus_message *message, void *userdata, sd_bus_error *error);
    int handleProperties(sd_bus_message *message, const char *member);
    int handleGet(sd_bus_message *message);
    int handleSet(sd_bus_message *message);
    int handleGetAll(sd_bus_message *message);
    // The index of `name`, or -1; an error reply is the caller's.
    int findProperty(std::string_view name) const;
    void currentValue(std::size_t index, BusValue &out) const;
    bool interfaceMatches(const char *interface) const;
    int appendEntry(sd_bus_message *message, std::size_t index) const;

    std::string m_path;
    const char *m_interface;
    SlotPtr m_vtableSlot;
    SlotPtr m_propertiesSlot;
    // The call log's name of the Get being served ("Get:" and the property),
    // kept so that its storage serves every Get of the object.
    std::string m_getMember;
};

// A property getter for vtables that are only used for their description;
// the values are served by ExportedObject.
int describedPropertyGetter(sd_bus *, const char *, const char *, const char *, sd_bus_message *,
                            void *, sd_bus_error *error);
int describedPropertySetter(sd_bus *, const char *, const char *, const char *, sd_bus_message *,
                            void *, sd_bus_error *error);

} // namespace geosim
