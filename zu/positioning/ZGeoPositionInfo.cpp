/*
 * Keeps a position record's attributes in fixed slots, where one bit of m_present tells whether a
 * slot counts, and gives coordinates and records their stream and debug forms. The attribute
 * methods share one range check, so an unknown attribute is ignored or reads as absent. Writing a
 * record sends the coordinate, the timestamp, a count and then that many key and value pairs in
 * ascending key order. Reading expects the same layout and builds a fresh record, which replaces
 * the target whole whether or not the read worked.
 */
#include <zu/positioning/ZGeoPositionInfo.h>

#include <zu/core/ZDataStream.h>
#include <zu/core/ZDebug.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

namespace {

// Indexed by the Attribute value in the debug operator, so the order must follow the enum. A name
// left out would leave a null pointer at the end, which std::string cannot append.
constexpr std::array<const char *, ZGeoPositionInfo::AttributeCount> attributeNames = {
    "Direction",          "GroundSpeed",      "VerticalSpeed",     "MagneticVariation",
    "HorizontalAccuracy", "VerticalAccuracy", "DirectionAccuracy",
};

// Guards both the array index and the shift by the attribute, since an enum value may come from a
// cast, as it does in the stream reader.
bool isKnownAttribute(int attribute)
{
    return attribute >= 0 && attribute < ZGeoPositionInfo::AttributeCount;
}

// Plain == is false for two NaNs, so without the first test a record holding a NaN attribute would
// differ from its own copy.
bool sameValue(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

std::string number(double value)
{
    return ZString::number(value).toStdString();
}

std::string coordinateText(const ZGeoCoordinate &coordinate)
{
    if (!coordinate.isValid())
        return "ZGeoCoordinate(invalid)";
    std::string text =
        "ZGeoCoordinate(" + number(coordinate.latitude()) + ", " + number(coordinate.longitude());
    if (coordinate.hasAltitude())
        text += ", " + number(coordinate.altitude());
    return text + ")";
}

// The record as read, or an empty record with the stream's status set. The
// attribute count is checked before anything is stored, so a hostile count
// costs nothing.
ZGeoPositionInfo readPositionInfo(ZDataStream &stream)
{
    if (stream.status() != ZDataStream::Ok)
        return {};
    ZGeoCoordinate coordinate;
    ZDateTime timestamp;
    uint32_t count = 0;
    stream >> coordinate >> timestamp >> count;
    if (stream.status() != ZDataStream::Ok)
        return {};
    if (count > static_cast<uint32_t>(ZGeoPositionInfo::AttributeCount)) {
        stream.setStatus(ZDataStream::ReadCorruptData);
        return {};
    }
    ZGeoPositionInfo info(coordinate, timestamp);
    for (uint32_t i = 0; i < count; ++i) {
        int32_t key = -1;
        double value = 0;
        stream >> key >> value;
        if (stream.status() != ZDataStream::Ok)
            return {};
        const auto attribute = static_cast<ZGeoPositionInfo::Attribute>(key);
        // With keys 1 and 1, the second pair finds bit 1 already set and the record is rejected.
        // An accepted record therefore has exactly count attributes.
        if (!isKnownAttribute(key) || info.hasAttribute(attribute)) {
            stream.setStatus(ZDataStream::ReadCorruptData);
            return {};
        }
        info.setAttribute(attribute, value);
    }
    return info;
}

} // namespace

ZGeoPositionInfo::ZGeoPositionInfo(const ZGeoCoordinate &coordinate, const ZDateTime &timestamp)
    : m_coordinate(coordinate), m_timestamp(timestamp)
{}

bool ZGeoPositionInfo::isValid() const
{
    return m_coordinate.isValid() && m_timestamp.isValid();
}

void ZGeoPositionInfo::setAttribute(Attribute attribute, double value)
{
    if (!isKnownAttribute(attribute))
        return;
    m_attributes[attribute] = value;
    // Bit n belongs to slot n: setting attribute 2 on a mask of 1 gives 1 | 4 = 5.
    m_present |= static_cast<uint8_t>(1U << attribute);
}

double ZGeoPositionInfo::attribute(Attribute attribute) const
{
    return hasAttribute(attribute) ? m_attributes[attribute]
                                   : std::numeric_limits<double>::quiet_NaN();
}

bool ZGeoPositionInfo::hasAttribute(Attribute attribute) const
{
    return isKnownAttribute(attribute) && (m_present & (1U << attribute)) != 0;
}

void ZGeoPositionInfo::removeAttribute(Attribute attribute)
{
    if (!isKnownAttribute(attribute))
        return;
    // The cast keeps the low eight bits of the complement: removing attribute 2 from a mask of 5
    // gives 5 & 0xFB = 1.
    m_present &= static_cast<uint8_t>(~(1U << attribute));
    m_attributes[attribute] = 0;
}

int ZGeoPositionInfo::attributeCount() const
{
    return std::popcount(m_present);
}

bool operator==(const ZGeoPositionInfo &a, const ZGeoPositionInfo &b)
{
    if (a.m_coordinate != b.m_coordinate)
        return false;
    // Two invalid timestamps count as equal; isIdentical is asked only when both are valid.
    if (a.m_timestamp.isValid() != b.m_timestamp.isValid())
        return false;
    if (a.m_timestamp.isValid() && !a.m_timestamp.isIdentical(b.m_timestamp))
        return false;
    if (a.m_present != b.m_present)
        return false;
    // The masks are equal by now, so testing the bit in a serves for both records.
    for (int key = 0; key < ZGeoPositionInfo::AttributeCount; ++key) {
        if ((a.m_present & (1U << key)) && !sameValue(a.m_attributes[key], b.m_attributes[key]))
            return false;
    }
    return true;
}

ZDataStream &operator<<(ZDataStream &stream, const ZGeoCoordinate &coordinate)
{
    // An unknown altitude travels as NaN.
    return stream << coordinate.latitude() << coordinate.longitude() << coordinate.altitude();
}

ZDataStream &operator>>(ZDataStream &stream, ZGeoCoordinate &coordinate)
{
    double latitude = 0;
    double longitude = 0;
    double altitude = 0;
    stream >> latitude >> longitude >> altitude;
    // After a failed read the target becomes the default coordinate, all NaN, rather than a mix of
    // read and zero values.
    coordinate = stream.status() == ZDataStream::Ok ? ZGeoCoordinate(latitude, longitude, altitude)
                                                    : ZGeoCoordinate();
    return stream;
}

ZDataStream &operator<<(ZDataStream &stream, const ZGeoPositionInfo &info)
{
    // The count and the loop below both follow m_present, so they agree; the reader relies on the
    // count to know where the record ends.
    stream << info.coordinate() << info.timestamp() << static_cast<uint32_t>(info.attributeCount());
    for (int key = 0; key < ZGeoPositionInfo::AttributeCount; ++key) {
        const auto attribute = static_cast<ZGeoPositionInfo::Attribute>(key);
        if (info.hasAttribute(attribute))
            stream << static_cast<int32_t>(key) << info.attribute(attribute);
    }
    return stream;
}

ZDataStream &operator>>(ZDataStream &stream, ZGeoPositionInfo &info)
{
    info = readPositionInfo(stream);
    return stream;
}

ZDebug &operator<<(ZDebug &debug, const ZGeoCoordinate &coordinate)
{
    return debug.appendRaw(coordinateText(coordinate));
}

ZDebug &operator<<(ZDebug &debug, const ZGeoPositionInfo &info)
{
    // A record with a good coordinate but no valid timestamp also prints as invalid.
    if (!info.isValid())
        return debug.appendRaw("ZGeoPositionInfo(invalid)");
    std::string text = "ZGeoPositionInfo(" + info.timestamp().toIsoString().toStdString() + ", " +
                       coordinateText(info.coordinate());
    for (int key = 0; key < ZGeoPositionInfo::AttributeCount; ++key) {
        const auto attribute = static_cast<ZGeoPositionInfo::Attribute>(key);
        if (info.hasAttribute(attribute))
            text +=
                std::string(", ") + attributeNames[key] + "=" + number(info.attribute(attribute));
    }
    return debug.appendRaw(text + ")");
}
