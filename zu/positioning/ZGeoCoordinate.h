#pragma once

/// \file
/// A latitude, a longitude and an optional altitude; valid within the usual
/// ranges. A plain value; any thread.
#include <zu/core/ZExport.h>

#include <cmath>
#include <limits>

/// A position on the earth (WGS 84): latitude and longitude in degrees, altitude
/// in metres above sea level when known. Valid when latitude is within [-90, 90]
/// and longitude within [-180, 180], both finite. A plain value; any thread.
class ZU_POSITIONING_EXPORT ZGeoCoordinate
{
public:
    /// How much a coordinate says.
    enum CoordinateType
    {
        /// Not a valid position.
        InvalidCoordinate,
        /// Latitude and longitude.
        Coordinate2D,
        /// Latitude, longitude and altitude.
        Coordinate3D
    };

    /// An invalid coordinate.
    ZGeoCoordinate() = default;
    /// A coordinate without altitude.
    ZGeoCoordinate(double latitude, double longitude);
    /// A coordinate with altitude (NaN: none).
    ZGeoCoordinate(double latitude, double longitude, double altitude);

    /// Whether latitude and longitude are finite and within range.
    bool isValid() const;
    /// InvalidCoordinate, or 2D or 3D by whether the altitude is known.
    CoordinateType type() const;

    /// Degrees north (negative: south); NaN when not set.
    double latitude() const { return m_latitude; }
    /// Degrees east (negative: west); NaN when not set.
    double longitude() const { return m_longitude; }
    /// Metres; NaN when unknown.
    double altitude() const { return m_altitude; }
    /// Whether the altitude is known.
    bool hasAltitude() const { return !std::isnan(m_altitude); }
    /// Sets the latitude, as given.
    void setLatitude(double latitude) { m_latitude = latitude; }
    /// Sets the longitude, as given.
    void setLongitude(double longitude) { m_longitude = longitude; }
    /// Sets the altitude (NaN: unknown).
    void setAltitude(double altitude) { m_altitude = altitude; }

    /// Exact comparison of the three values (NaN altitudes compare equal).
    ZU_POSITIONING_EXPORT friend bool operator==(const ZGeoCoordinate &a, const ZGeoCoordinate &b);
    /// Not operator==.
    friend bool operator!=(const ZGeoCoordinate &a, const ZGeoCoordinate &b) { return !(a == b); }

private:
    static constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    double m_latitude = NaN;
    double m_longitude = NaN;
    double m_altitude = NaN;
};
