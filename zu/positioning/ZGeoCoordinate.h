#pragma once

// A latitude, a longitude and an optional altitude; valid within the usual
// ranges. A plain value; any thread.
#include <zu/core/ZExport.h>

#include <cmath>
#include <limits>

// A position on the earth: latitude and longitude in degrees, altitude in
// metres when known. Valid when latitude is within [-90, 90] and longitude
// within [-180, 180] (and both are finite).
class ZU_POSITIONING_EXPORT ZGeoCoordinate
{
public:
    enum CoordinateType
    {
        InvalidCoordinate,
        Coordinate2D,
        Coordinate3D
    };

    ZGeoCoordinate() = default;
    ZGeoCoordinate(double latitude, double longitude);
    ZGeoCoordinate(double latitude, double longitude, double altitude);

    bool isValid() const;
    CoordinateType type() const;

    double latitude() const { return m_latitude; }
    double longitude() const { return m_longitude; }
    double altitude() const { return m_altitude; } // NaN when unknown
    bool hasAltitude() const { return !std::isnan(m_altitude); }
    void setLatitude(double latitude) { m_latitude = latitude; }
    void setLongitude(double longitude) { m_longitude = longitude; }
    void setAltitude(double altitude) { m_altitude = altitude; }

    // Exact comparison of the three values (NaN altitudes compare equal).
    ZU_POSITIONING_EXPORT friend bool operator==(const ZGeoCoordinate &a, const ZGeoCoordinate &b);
    friend bool operator!=(const ZGeoCoordinate &a, const ZGeoCoordinate &b) { return !(a == b); }

private:
    static constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    double m_latitude = NaN;
    double m_longitude = NaN;
    double m_altitude = NaN;
};
