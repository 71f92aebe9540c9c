#pragma once

#include "LocationValues.h"

class OrgFreedesktopGeoClue2LocationInterface;

// The values of a GeoClue2 Location object: each read is one synchronous
// property call, made when the record asks for it.
class GeoClueLocationValues : public LocationValues
{
public:
    explicit GeoClueLocationValues(const OrgFreedesktopGeoClue2LocationInterface &location)
        : m_location(location)
    {}

    std::optional<double> number(const char *name) const override;
    std::optional<Timestamp> timestamp() const override;
    ZDBusError lastError() const override;

private:
    const OrgFreedesktopGeoClue2LocationInterface &m_location;
};
