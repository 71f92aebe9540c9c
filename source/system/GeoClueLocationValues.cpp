#include "GeoClueLocationValues.h"

#include <bus/OrgFreedesktopGeoClue2LocationInterface.h>

#include <cstring>
#include <iterator>

namespace {

// In the order they are sent, the order in which the record asks for them.
constexpr const char *PropertyNames[] = {"Latitude", "Longitude", "Altitude", "Timestamp",
                                         "Accuracy", "Speed",     "Heading"};
constexpr int TimestampIndex = 3;

// The properties' indices in the proxy's meta-object, looked up by name once
// rather than for every position (they are the same for every Location).
using PropertyIndices = std::array<int, std::size(PropertyNames)>;

PropertyIndices propertyIndices()
{
    const ZMetaObject &meta = OrgFreedesktopGeoClue2LocationInterface::staticMetaObject();
    PropertyIndices indices{};
    for (std::size_t i = 0; i < indices.size(); ++i)
        indices[i] = meta.indexOfProperty(PropertyNames[i]);
    return indices;
}

} // namespace

GeoClueLocationValues::GeoClueLocationValues(
    const OrgFreedesktopGeoClue2LocationInterface &location)
{
    static_assert(std::size(PropertyNames) == PropertyCount);
    static const PropertyIndices indices = propertyIndices();
    location.internalPropGetAll(indices, m_values, m_errors);
}

int GeoClueLocationValues::indexOf(const char *name)
{
    // The record asks with the same literals that name the properties here,
    // which the linker keeps once: the address usually answers before the
    // text has to.
    for (int index = 0; index < static_cast<int>(std::size(PropertyNames)); ++index)
        if (PropertyNames[index] == name)
            return index;
    for (int index = 0; index < static_cast<int>(std::size(PropertyNames)); ++index)
        if (std::strcmp(PropertyNames[index], name) == 0)
            return index;
    return -1;
}

// Any numeric bus type converts to double; a boolean does not (the binding
// converts a bus boolean to nothing but bool: true as 1.0 would be a
// latitude), and neither does anything else.
std::optional<double> GeoClueLocationValues::number(const char *name) const
{
    const int index = indexOf(name);
    if (index < 0 || index == TimestampIndex) {
        m_lastError = ZDBusError("org.freedesktop.DBus.Error.InvalidArgs",
                                 ZString("No number property of a location: ") + ZString(name));
        return std::nullopt;
    }
    const ZVariant &value = m_values[index];
    if (!value.isValid()) {
        m_lastError = m_errors[index];
        return std::nullopt;
    }
    return value.value<double>();
}

std::optional<Timestamp> GeoClueLocationValues::timestamp() const
{
    const ZVariant &value = m_values[TimestampIndex];
    if (!value.isValid()) {
        m_lastError = m_errors[TimestampIndex];
        return std::nullopt;
    }
    return value.value<Timestamp>();
}

std::optional<ZDBusError> GeoClueLocationValues::unanswered() const
{
    for (const ZDBusError &error : m_errors)
        if (error.name() == ZString("org.freedesktop.DBus.Error.NoReply"))
            return error;
    return std::nullopt;
}
