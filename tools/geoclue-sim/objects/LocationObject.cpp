#include "objects/LocationObject.h"

#include <array>
#include <vector>

namespace geosim {

namespace {
constexpr std::array<std::string_view, Fix::fieldCount> names = {
    "Latitude", "Longitude", "Accuracy",    "Altitude",
    "Speed",    "Heading",   "Description", "Timestamp"};

#define GEOSIM_PROPERTY(name, type)                                                                \
    SD_BUS_PROPERTY(name, type, describedPropertyGetter, 0, SD_BUS_VTABLE_PROPERTY_CONST)

const sd_bus_vtable locationVtable[] = {
    SD_BUS_VTABLE_START(0),
    GEOSIM_PROPERTY("Latitude", "d"),
    GEOSIM_PROPERTY("Longitude", "d"),
    GEOSIM_PROPERTY("Accuracy", "d"),
    GEOSIM_PROPERTY("Altitude", "d"),
    GEOSIM_PROPERTY("Speed", "d"),
    GEOSIM_PROPERTY("Heading", "d"),
    GEOSIM_PROPERTY("Description", "s"),
    GEOSIM_PROPERTY("Timestamp", "(tt)"),
    SD_BUS_VTABLE_END,
};
#undef GEOSIM_PROPERTY
} // namespace

LocationObject::LocationObject(ServiceContext &context, std::shared_ptr<LocationTree> tree,
                               std::string path, std::string owner, std::shared_ptr<const Fix> fix)
    : ExportedObject(context, std::move(path), interfaceName), m_tree(std::move(tree)),
      m_owner(std::move(owner)), m_fix(std::move(fix))
{}

LocationObject::~LocationObject()
{
    m_tree->remove(*this);
}

int LocationObject::publish()
{
    m_tree->add(*this);
    return 0;
}

void LocationObject::update(std::shared_ptr<const Fix> fix)
{
    std::vector<std::string_view> changed;
    for (std::size_t i = 0; i < Fix::fieldCount; ++i) {
        if (!(m_fix->field(i) == fix->field(i)))
            changed.push_back(names[i]);
    }
    m_fix = std::move(fix);
    if (!changed.empty())
        emitPropertiesChanged(changed);
}

std::span<const std::string_view> LocationObject::propertyNames() const
{
    return names;
}

void LocationObject::propertyValue(std::size_t index, BusValue &out) const
{
    out = m_fix->field(index);
}

const sd_bus_vtable *LocationObject::vtable()
{
    return locationVtable;
}

} // namespace geosim
