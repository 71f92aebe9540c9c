#pragma once

#include "LocationValues.h"

#include <bus/PortalVarDict.h>

// The values of the location portal's LocationUpdated vardict, under the
// names GeoClue2 gives its Location properties (the portal uses the same).
class PortalLocationValues : public LocationValues
{
public:
    explicit PortalLocationValues(const PortalVarDict &location) : m_location(location) {}

    std::optional<double> number(const char *name) const override;
    std::optional<Timestamp> timestamp() const override;
    ZDBusError lastError() const override { return m_lastError; }

private:
    const PortalVarDict &m_location;
    mutable ZDBusError m_lastError;
};
