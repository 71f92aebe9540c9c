#include <zu/positioning/ZGeoCoordinate.h>

namespace {

// Equal values, where NaN stands for "not set" and so equals NaN.
bool sameValue(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

} // namespace

ZGeoCoordinate::ZGeoCoordinate(double latitude, double longitude)
    : m_latitude(latitude), m_longitude(longitude)
{}

ZGeoCoordinate::ZGeoCoordinate(double latitude, double longitude, double altitude)
    : m_latitude(latitude), m_longitude(longitude), m_altitude(altitude)
{}

bool ZGeoCoordinate::isValid() const
{
    // The comparisons are false for NaN, so unset values fail here too.
    return std::isfinite(m_latitude) && std::isfinite(m_longitude) && m_latitude >= -90.0 &&
           m_latitude <= 90.0 && m_longitude >= -180.0 && m_longitude <= 180.0;
}

ZGeoCoordinate::CoordinateType ZGeoCoordinate::type() const
{
    if (!isValid())
        return InvalidCoordinate;
    return std::isfinite(m_altitude) ? Coordinate3D : Coordinate2D;
}

bool operator==(const ZGeoCoordinate &a, const ZGeoCoordinate &b)
{
    return sameValue(a.m_latitude, b.m_latitude) && sameValue(a.m_longitude, b.m_longitude) &&
           sameValue(a.m_altitude, b.m_altitude);
}
