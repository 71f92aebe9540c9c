#pragma once

#include <memory>
#include <string>

#include "ExportedObject.h"
#include "Fix.h"

namespace geosim {

// "/org/freedesktop/GeoClue2/Client/N/Location/M": one fix as a bus object,
// readable by the client's peer only.
class LocationObject final : public ExportedObject
{
public:
    LocationObject(ServiceContext &context, std::string path, std::string owner,
                   std::shared_ptr<const Fix> fix);
    int publish() { return exportObject(vtable()); }

protected:
    const std::string *owner() const override { return &m_owner; }
    std::span<const std::string_view> propertyNames() const override;
    void propertyValue(std::size_t index, BusValue &out) const override;

private:
    static const sd_bus_vtable *vtable();

    std::string m_owner;
    std::shared_ptr<const Fix> m_fix;
};

} // namespace geosim
