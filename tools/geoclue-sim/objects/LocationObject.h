#pragma once

#include <memory>
#include <string>

#include "objects/ExportedObject.h"
#include "objects/LocationTree.h"
#include "tracks/Fix.h"

namespace geosim {

// "/org/freedesktop/GeoClue2/Client/N/Location/M": one fix as a bus object,
// readable by the client's peer only. It is on the bus, through its client's
// `tree`, from publish() until it is destroyed.
class LocationObject final : public ExportedObject
{
public:
    static constexpr const char *interfaceName = "org.freedesktop.GeoClue2.Location";

    LocationObject(ServiceContext &context, std::shared_ptr<LocationTree> tree, std::string path,
                   std::string owner, std::shared_ptr<const Fix> fix);
    ~LocationObject() override;
    int publish();
    // Takes the values of `fix` and announces those that changed.
    void update(std::shared_ptr<const Fix> fix);

    // The interface's description, served by the tree for every Location object.
    static const sd_bus_vtable *vtable();

protected:
    const std::string *owner() const override { return &m_owner; }
    std::span<const std::string_view> propertyNames() const override;
    void propertyValue(std::size_t index, BusValue &out) const override;

private:
    std::shared_ptr<LocationTree> m_tree;
    std::string m_owner;
    std::shared_ptr<const Fix> m_fix;
};

} // namespace geosim
