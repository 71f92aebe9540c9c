/*
 * Forwards each read to a Location interface held by reference, which must outlive this object.
 */
#include "GeoClueLocationValues.h"

#include <bus/OrgFreedesktopGeoClue2LocationInterface.h>

std::optional<double> GeoClueLocationValues::number(const char *name) const
{
    return m_location.readNumber(name);
}

std::optional<Timestamp> GeoClueLocationValues::timestamp() const
{
    return m_location.readTimestamp();
}

ZDBusError GeoClueLocationValues::lastError() const
{
    // Concerns the latest read only, so ask before reading again.
    return m_location.lastError();
}
