#pragma once

#include "LocationValues.h"

#include <zu/core/ZVariant.h>

#include <array>
#include <cstddef>

class OrgFreedesktopGeoClue2LocationInterface;

// The values of a GeoClue2 Location object. Its seven properties are read
// when this is made, all sent at once and their replies awaited together
// (seven round trips that overlap instead of following one another), each in
// its declared type; the record then takes them from here.
class GeoClueLocationValues : public LocationValues
{
public:
    explicit GeoClueLocationValues(const OrgFreedesktopGeoClue2LocationInterface &location);

    std::optional<double> number(const char *name) const override;
    std::optional<Timestamp> timestamp() const override;
    ZDBusError lastError() const override { return m_lastError; }
    // Why a read got no answer at all (the reads' deadline passed, or the
    // service or the bus went meanwhile); empty when every read was answered,
    // with a value or an error.
    std::optional<ZDBusError> unanswered() const;

private:
    // The index of a property among those read; -1 for one that is not.
    static int indexOf(const char *name);

    // One for each property read, in the order they are sent.
    static constexpr std::size_t PropertyCount = 7;
    std::array<ZVariant, PropertyCount> m_values;
    std::array<ZDBusError, PropertyCount> m_errors;
    mutable ZDBusError m_lastError;
};
