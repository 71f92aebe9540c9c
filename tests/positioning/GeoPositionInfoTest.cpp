/*
 * Pins down the value rules of coordinates and position records: which numbers are valid, when two
 * values are equal and how attributes are stored. NaN marks an unset number, and since NaN is
 * unequal to itself under ==, single doubles are checked with std::isnan while whole objects go
 * through their own equality. The tests share no state beyond constants, so their order does not
 * matter.
 */
#include <zu/positioning/ZGeoPositionInfo.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// One row of the range table; an altitude of NaN means that none is given.
struct CoordinateCase
{
    double latitude;
    double longitude;
    double altitude;
    ZGeoCoordinate::CoordinateType type;
};

TEST(GeoCoordinate, ValidityAndTypeFollowTheRanges)
{
    // The limits belong to the range: latitude 90 and longitude 180 pass in either sign, while
    // 0.0000001 beyond them fails. NaN and infinity fail as well.
    const CoordinateCase cases[] = {
        {52.52, 13.405, NaN, ZGeoCoordinate::Coordinate2D},
        {52.52, 13.405, 34.0, ZGeoCoordinate::Coordinate3D},
        {-90.0, -180.0, NaN, ZGeoCoordinate::Coordinate2D},
        {90.0, 180.0, -10.0, ZGeoCoordinate::Coordinate3D},
        {90.0000001, 0.0, NaN, ZGeoCoordinate::InvalidCoordinate},
        {-90.0000001, 0.0, NaN, ZGeoCoordinate::InvalidCoordinate},
        {0.0, 180.0000001, NaN, ZGeoCoordinate::InvalidCoordinate},
        {0.0, -180.0000001, NaN, ZGeoCoordinate::InvalidCoordinate},
        {NaN, 0.0, NaN, ZGeoCoordinate::InvalidCoordinate},
        {0.0, NaN, 5.0, ZGeoCoordinate::InvalidCoordinate},
        {Inf, 0.0, NaN, ZGeoCoordinate::InvalidCoordinate},
    };
    for (const CoordinateCase &c : cases) {
        const ZGeoCoordinate coordinate(c.latitude, c.longitude, c.altitude);
        EXPECT_EQ(coordinate.type(), c.type) << c.latitude << ", " << c.longitude;
        EXPECT_EQ(coordinate.isValid(), c.type != ZGeoCoordinate::InvalidCoordinate);
        // Altitude is judged apart from validity: the row {0.0, NaN, 5.0} is invalid and still
        // reports an altitude.
        EXPECT_EQ(coordinate.hasAltitude(), !std::isnan(c.altitude));
    }
    EXPECT_FALSE(ZGeoCoordinate().isValid());
    EXPECT_TRUE(std::isnan(ZGeoCoordinate(1.0, 2.0).altitude()));
}

TEST(GeoCoordinate, EqualityTreatsUnsetValuesAsEqual)
{
    EXPECT_EQ(ZGeoCoordinate(), ZGeoCoordinate());
    EXPECT_EQ(ZGeoCoordinate(1.0, 2.0), ZGeoCoordinate(1.0, 2.0, NaN));
    // An altitude of 0.0 is a real value, so it differs from an unset one.
    EXPECT_NE(ZGeoCoordinate(1.0, 2.0), ZGeoCoordinate(1.0, 2.0, 0.0));
    EXPECT_NE(ZGeoCoordinate(1.0, 2.0), ZGeoCoordinate(1.0, 2.5));
}

TEST(GeoPositionInfo, ValidOnlyWithValidCoordinateAndTimestamp)
{
    const ZDateTime now = ZDateTime::fromMSecsSinceEpoch(1766266878000, Zu::UTC);
    EXPECT_TRUE(ZGeoPositionInfo(ZGeoCoordinate(52.5, 13.4), now).isValid());
    EXPECT_FALSE(ZGeoPositionInfo(ZGeoCoordinate(52.5, 13.4), ZDateTime()).isValid());
    // Latitude 95 lies beyond the limit of 90, and a valid timestamp does not make up for it.
    EXPECT_FALSE(ZGeoPositionInfo(ZGeoCoordinate(95.0, 13.4), now).isValid());
    EXPECT_FALSE(ZGeoPositionInfo().isValid());
}

TEST(GeoPositionInfo, AttributesAreNaNUntilSetAndCanBeRemoved)
{
    ZGeoPositionInfo info;
    EXPECT_TRUE(std::isnan(info.attribute(ZGeoPositionInfo::Direction)));
    info.setAttribute(ZGeoPositionInfo::Direction, 90.5);
    // Zero is stored like other values and counts towards the three attributes below.
    info.setAttribute(ZGeoPositionInfo::GroundSpeed, 0.0);
    info.setAttribute(ZGeoPositionInfo::HorizontalAccuracy, 12.0);
    EXPECT_EQ(info.attribute(ZGeoPositionInfo::Direction), 90.5);
    EXPECT_EQ(info.attribute(ZGeoPositionInfo::GroundSpeed), 0.0);
    EXPECT_EQ(info.attribute(ZGeoPositionInfo::HorizontalAccuracy), 12.0);
    EXPECT_FALSE(info.hasAttribute(ZGeoPositionInfo::VerticalAccuracy));
    EXPECT_EQ(info.attributeCount(), 3);

    // Setting an attribute again replaces its value, so the count stays at 3; removing one then
    // brings it to 2.
    info.setAttribute(ZGeoPositionInfo::Direction, 91.0);
    EXPECT_EQ(info.attribute(ZGeoPositionInfo::Direction), 91.0);
    EXPECT_EQ(info.attributeCount(), 3);
    info.removeAttribute(ZGeoPositionInfo::GroundSpeed);
    EXPECT_FALSE(info.hasAttribute(ZGeoPositionInfo::GroundSpeed));
    EXPECT_EQ(info.attributeCount(), 2);

    // Numbers outside the known attributes are not stored.
    info.setAttribute(static_cast<ZGeoPositionInfo::Attribute>(7), 1.0);
    info.setAttribute(static_cast<ZGeoPositionInfo::Attribute>(-1), 1.0);
    EXPECT_EQ(info.attributeCount(), 2);
}

TEST(GeoPositionInfo, EqualityComparesTimeSpecAndAttributes)
{
    const ZDateTime utc = ZDateTime::fromMSecsSinceEpoch(1766266878000, Zu::UTC);
    const ZGeoPositionInfo base(ZGeoCoordinate(52.5, 13.4, 34.0), utc);
    ZGeoPositionInfo same = base;
    EXPECT_EQ(base, same);

    same.setTimestamp(utc.toOffsetFromUtc(3600)); // the same instant, another spec
    EXPECT_NE(base, same);

    ZGeoPositionInfo withAttribute = base;
    withAttribute.setAttribute(ZGeoPositionInfo::Direction, 1.0);
    EXPECT_NE(base, withAttribute);
    withAttribute.removeAttribute(ZGeoPositionInfo::Direction);
    EXPECT_EQ(base, withAttribute); // nothing of the removed value is left

    // A NaN that was set is an attribute: it counts and it compares equal.
    ZGeoPositionInfo withNaN = base;
    // Plain == on doubles would make the copy below differ from its source, so equality has to
    // treat two NaN values as the same. Since attribute() gives NaN for an unset attribute too,
    // hasAttribute() is what tells the two apart.
    withNaN.setAttribute(ZGeoPositionInfo::GroundSpeed, std::nan(""));
    EXPECT_TRUE(withNaN.hasAttribute(ZGeoPositionInfo::GroundSpeed));
    EXPECT_EQ(withNaN.attributeCount(), 1);
    EXPECT_NE(base, withNaN);
    EXPECT_EQ(withNaN, ZGeoPositionInfo(withNaN));
    EXPECT_EQ(ZGeoPositionInfo(), ZGeoPositionInfo());
}

} // namespace
