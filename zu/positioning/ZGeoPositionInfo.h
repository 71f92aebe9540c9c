#pragma once

// One position: a coordinate, a time stamp and numbered attributes
// (direction, ground speed, accuracies), with its data-stream and debug forms.
// A plain value; any thread.

#include <zu/core/ZDateTime.h>
#include <zu/core/ZExport.h>
#include <zu/core/ZMetaType.h>
#include <zu/positioning/ZGeoCoordinate.h>

#include <array>
#include <cstdint>

class ZDataStream;
class ZDebug;

// A position record: coordinate, timestamp and numbered attributes.
// Valid when both the coordinate and the timestamp are.
class ZU_POSITIONING_EXPORT ZGeoPositionInfo
{
public:
    enum Attribute
    {
        Direction = 0,
        GroundSpeed = 1,
        VerticalSpeed = 2,
        MagneticVariation = 3,
        HorizontalAccuracy = 4,
        VerticalAccuracy = 5,
        DirectionAccuracy = 6,
    };
    static constexpr int AttributeCount = 7;

    ZGeoPositionInfo() = default;
    ZGeoPositionInfo(const ZGeoCoordinate &coordinate, const ZDateTime &timestamp);

    bool isValid() const;

    const ZGeoCoordinate &coordinate() const { return m_coordinate; }
    void setCoordinate(const ZGeoCoordinate &coordinate) { m_coordinate = coordinate; }
    const ZDateTime &timestamp() const { return m_timestamp; }
    void setTimestamp(const ZDateTime &timestamp) { m_timestamp = timestamp; }

    void setAttribute(Attribute attribute, double value);
    double attribute(Attribute attribute) const; // NaN when absent
    bool hasAttribute(Attribute attribute) const;
    void removeAttribute(Attribute attribute);
    int attributeCount() const;

    // Same coordinate, timestamp (instant and time spec) and attributes.
    ZU_POSITIONING_EXPORT friend bool operator==(const ZGeoPositionInfo &a,
                                                 const ZGeoPositionInfo &b);
    friend bool operator!=(const ZGeoPositionInfo &a, const ZGeoPositionInfo &b)
    {
        return !(a == b);
    }

private:
    ZGeoCoordinate m_coordinate;
    ZDateTime m_timestamp;
    // A fixed store, one slot per attribute and a bit for each that is set:
    // a record is copied with every position, and allocates nothing.
    std::array<double, AttributeCount> m_attributes{};
    uint8_t m_present = 0;
};

Z_DECLARE_METATYPE(ZGeoPositionInfo)

// The data-stream form. Reading is bounded: a short or malformed record reads
// back as an empty record with the stream's status set, never a large allocation.
ZU_POSITIONING_EXPORT ZDataStream &operator<<(ZDataStream &stream,
                                              const ZGeoCoordinate &coordinate);
ZU_POSITIONING_EXPORT ZDataStream &operator>>(ZDataStream &stream, ZGeoCoordinate &coordinate);
ZU_POSITIONING_EXPORT ZDataStream &operator<<(ZDataStream &stream, const ZGeoPositionInfo &info);
ZU_POSITIONING_EXPORT ZDataStream &operator>>(ZDataStream &stream, ZGeoPositionInfo &info);

// The debug form:
// ZGeoPositionInfo(2026-12-20T21:41:18.000+01:00, ZGeoCoordinate(52.52, 13.405, 34), ...)
ZU_POSITIONING_EXPORT ZDebug &operator<<(ZDebug &debug, const ZGeoCoordinate &coordinate);
ZU_POSITIONING_EXPORT ZDebug &operator<<(ZDebug &debug, const ZGeoPositionInfo &info);
