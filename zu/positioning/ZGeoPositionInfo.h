#pragma once

/// \file
/// One position: a coordinate, a time stamp and numbered attributes
/// (direction, ground speed, accuracies), with its data-stream and debug forms.
/// A plain value; any thread.

#include <zu/core/ZDateTime.h>
#include <zu/core/ZExport.h>
#include <zu/core/ZMetaType.h>
#include <zu/positioning/ZGeoCoordinate.h>

#include <array>
#include <cstdint>

class ZDataStream;
class ZDebug;

/// A position record: a coordinate, the time it was determined, and numbered
/// attributes (direction, speeds, accuracies) where known. Valid when both the
/// coordinate and the timestamp are. A plain value, cheap to copy; any thread.
class ZU_POSITIONING_EXPORT ZGeoPositionInfo
{
public:
    /// What a record may say besides the coordinate. Absent unless set.
    enum Attribute
    {
        /// Heading in degrees clockwise from true north.
        Direction = 0,
        /// Speed over ground in metres per second.
        GroundSpeed = 1,
        /// Vertical speed in metres per second (positive: up).
        VerticalSpeed = 2,
        /// Angle between true and magnetic north, in degrees (positive: east).
        MagneticVariation = 3,
        /// Radius of uncertainty of latitude and longitude, in metres.
        HorizontalAccuracy = 4,
        /// Uncertainty of the altitude, in metres.
        VerticalAccuracy = 5,
        /// Uncertainty of the direction, in degrees.
        DirectionAccuracy = 6,
    };
    /// The number of attributes.
    static constexpr int AttributeCount = 7;

    /// An invalid, empty record.
    ZGeoPositionInfo() = default;
    /// A record of `coordinate` at `timestamp`, without attributes.
    ZGeoPositionInfo(const ZGeoCoordinate &coordinate, const ZDateTime &timestamp);

    /// Whether the coordinate and the timestamp are valid.
    bool isValid() const;

    /// Where.
    const ZGeoCoordinate &coordinate() const { return m_coordinate; }
    /// Sets where.
    void setCoordinate(const ZGeoCoordinate &coordinate) { m_coordinate = coordinate; }
    /// When the position was determined.
    const ZDateTime &timestamp() const { return m_timestamp; }
    /// Sets when.
    void setTimestamp(const ZDateTime &timestamp) { m_timestamp = timestamp; }

    /// Sets an attribute; an unknown one is ignored.
    void setAttribute(Attribute attribute, double value);
    /// The attribute's value; NaN when absent.
    double attribute(Attribute attribute) const;
    /// Whether the attribute is set.
    bool hasAttribute(Attribute attribute) const;
    /// Makes the attribute absent.
    void removeAttribute(Attribute attribute);
    /// How many attributes are set.
    int attributeCount() const;

    /// Same coordinate, timestamp (instant and time spec) and attributes.
    ZU_POSITIONING_EXPORT friend bool operator==(const ZGeoPositionInfo &a,
                                                 const ZGeoPositionInfo &b);
    /// Not operator==.
    friend bool operator!=(const ZGeoPositionInfo &a, const ZGeoPositionInfo &b)
    {
        return !(a == b);
    }

private:
    ZGeoCoordinate m_coordinate;
    ZDateTime m_timestamp;
    /// A fixed store, one slot per attribute and a bit for each that is set:
    /// a record is copied with every position, and allocates nothing.
    std::array<double, AttributeCount> m_attributes{};
    uint8_t m_present = 0;
};

Z_DECLARE_METATYPE(ZGeoPositionInfo)

/// The data-stream form of a coordinate: three doubles.
ZU_POSITIONING_EXPORT ZDataStream &operator<<(ZDataStream &stream,
                                              const ZGeoCoordinate &coordinate);
/// Reads a coordinate; an invalid one, with the stream's status set, when the
/// data is short.
ZU_POSITIONING_EXPORT ZDataStream &operator>>(ZDataStream &stream, ZGeoCoordinate &coordinate);
/// The data-stream form of a record: its coordinate, timestamp and attributes.
ZU_POSITIONING_EXPORT ZDataStream &operator<<(ZDataStream &stream, const ZGeoPositionInfo &info);
/// Reads a record. Reading is bounded: a short or malformed record reads back
/// as an empty record with the stream's status set, never a large allocation.
ZU_POSITIONING_EXPORT ZDataStream &operator>>(ZDataStream &stream, ZGeoPositionInfo &info);

/// The debug form of a coordinate: `ZGeoCoordinate(52.52, 13.405, 34)`.
ZU_POSITIONING_EXPORT ZDebug &operator<<(ZDebug &debug, const ZGeoCoordinate &coordinate);
/// The debug form of a record:
/// `ZGeoPositionInfo(2026-12-20T21:41:18.000+01:00, ZGeoCoordinate(52.52, 13.405, 34), ...)`.
ZU_POSITIONING_EXPORT ZDebug &operator<<(ZDebug &debug, const ZGeoPositionInfo &info);
