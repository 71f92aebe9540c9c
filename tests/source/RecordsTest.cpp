/*
 * Publishes a series of location objects and checks the position record that each one becomes. A
 * table names the properties to change in a sample location and holds a check for the result, and
 * a single test sends the rows through one source in their order. As the source stays the same, a
 * value left over from an earlier row would show in a later one. The stored last fix is compared
 * with the emitted one after each row.
 */
#include "SourceTest.h"

#include <support/SampleLocation.h>

#include <zu/core/ZDateTime.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>

namespace {

using Properties = zutest::LocationProperties;
using Stamp = std::pair<uint64_t, uint64_t>;
// Comparisons such as NaN < 0 are false, so a plain test for negative values would let it through.
// The accuracy and heading rows cover that.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// One row of the table. Empty changes leave the sample as it is. The satellite flag tells whether
// lastKnownFix(true) was valid after the row's position came; it is not part of the record itself.
struct RecordCase
{
    const char *name;
    Properties changes;
    std::function<void(const ZGeoPositionInfo &info, bool satellite)> check;
};

bool has(const ZGeoPositionInfo &info, ZGeoPositionInfo::Attribute attribute)
{
    return info.hasAttribute(attribute);
}

// Stamps are seconds and microseconds, and the rest below a millisecond is cut: (100, 1500) is
// 100000 + 1 = 100001 ms, while (100, 999) stays 100000. The time spec is checked on its own,
// because the same instant in UTC would pass the first check.
void expectMsecs(const ZGeoPositionInfo &info, int64_t msecs)
{
    EXPECT_EQ(info.timestamp().toMSecsSinceEpoch(), msecs);
    EXPECT_EQ(info.timestamp().timeSpec(), Zu::LocalTime);
}

const std::vector<RecordCase> &cases()
{
    using A = ZGeoPositionInfo;
    // Built on the first call and kept for the later ones. The rows depend on their order where
    // one has fewer attributes than the row before. The altitude rows fix the lower limit from
    // both sides: -15000 is dropped, -14999 is kept.
    static const std::vector<RecordCase> all = {
        {"complete",
         {},
         [](const A &i, bool sat) {
             EXPECT_DOUBLE_EQ(i.coordinate().latitude(), 52.5);
             EXPECT_DOUBLE_EQ(i.coordinate().longitude(), 13.4);
             EXPECT_DOUBLE_EQ(i.coordinate().altitude(), 34.0);
             EXPECT_EQ(i.attribute(A::HorizontalAccuracy), 25.0);
             EXPECT_EQ(i.attribute(A::GroundSpeed), 3.0);
             EXPECT_EQ(i.attribute(A::Direction), 90.0);
             // Accuracy, speed and direction. The altitude belongs to the coordinate and is not
             // counted.
             EXPECT_EQ(i.attributeCount(), 3);
             EXPECT_FALSE(sat);
             expectMsecs(i, 1700000000000LL);
         }},
        // Fewer attributes than the record before: nothing of it survives.
        {"negative speed and heading",
         {{"Speed", -1.0}, {"Heading", -5.0}},
         [](const A &i, bool) {
             // A negative speed or heading means that it is unknown, so of the three attributes in
             // the row before only the accuracy is left.
             EXPECT_EQ(i.attributeCount(), 1);
             EXPECT_TRUE(has(i, A::HorizontalAccuracy));
         }},
        // Sea level and below keep their altitude; the service's marker for an
        // unknown altitude (the lowest double) and what lies below any place do not.
        {"altitude 0",
         {{"Altitude", 0.0}},
         [](const A &i, bool) { EXPECT_EQ(i.coordinate().altitude(), 0.0); }},
        {"altitude -10",
         {{"Altitude", -10.0}},
         [](const A &i, bool) { EXPECT_EQ(i.coordinate().altitude(), -10.0); }},
        {"altitude -430 (Dead Sea)",
         {{"Altitude", -430.0}},
         [](const A &i, bool) { EXPECT_EQ(i.coordinate().altitude(), -430.0); }},
        {"altitude min normal",
         {{"Altitude", 2.2250738585072014e-308}},
         [](const A &i, bool) { EXPECT_EQ(i.coordinate().altitude(), 2.2250738585072014e-308); }},
        {"altitude 1e-300",
         {{"Altitude", 1e-300}},
         [](const A &i, bool) { EXPECT_EQ(i.coordinate().altitude(), 1e-300); }},
        {"altitude 120.5",
         {{"Altitude", 120.5}},
         [](const A &i, bool) { EXPECT_EQ(i.coordinate().altitude(), 120.5); }},
        {"altitude unknown (lowest double)",
         {{"Altitude", -std::numeric_limits<double>::max()}},
         [](const A &i, bool) { EXPECT_FALSE(i.coordinate().hasAltitude()); }},
        {"altitude -15000",
         {{"Altitude", -15000.0}},
         [](const A &i, bool) { EXPECT_FALSE(i.coordinate().hasAltitude()); }},
        {"altitude -14999",
         {{"Altitude", -14999.0}},
         [](const A &i, bool) { EXPECT_EQ(i.coordinate().altitude(), -14999.0); }},
        {"time (100, 999)",
         {{"Timestamp", Stamp{100, 999}}},
         [](const A &i, bool) { expectMsecs(i, 100000); }},
        {"time (100, 1500)",
         {{"Timestamp", Stamp{100, 1500}}},
         [](const A &i, bool) { expectMsecs(i, 100001); }},
        {"time (100, 2500000)",
         {{"Timestamp", Stamp{100, 2500000}}},
         [](const A &i, bool) { expectMsecs(i, 102500); }},
        {"time (0, 5000)",
         {{"Timestamp", Stamp{0, 5000}}},
         [](const A &i, bool) { expectMsecs(i, 5); }},
        {"time (0, 0)",
         {{"Timestamp", Stamp{0, 0}}},
         [](const A &i, bool) {
             // A stamp of zero is not taken for 1970; the record gets the current time instead.
             // The 10 seconds of tolerance cover the delay between making the record and checking
             // it.
             const int64_t now = ZDateTime::currentDateTime().toMSecsSinceEpoch();
             EXPECT_NEAR(static_cast<double>(i.timestamp().toMSecsSinceEpoch()),
                         static_cast<double>(now), 10000.0);
         }},
        {"accuracy 0",
         {{"Accuracy", 0.0}},
         [](const A &i, bool sat) {
             // An accuracy of exactly 0 marks a satellite fix, and it is still kept as an
             // attribute. The next row holds as well because -0.0 compares equal to 0.0.
             EXPECT_TRUE(sat);
             EXPECT_EQ(i.attribute(A::HorizontalAccuracy), 0.0);
         }},
        {"accuracy -0", {{"Accuracy", -0.0}}, [](const A &, bool sat) { EXPECT_TRUE(sat); }},
        {"accuracy 1e-300",
         {{"Accuracy", 1e-300}},
         [](const A &i, bool sat) {
             // The comparison with 0 has no tolerance: even the tiniest positive accuracy is an
             // ordinary one.
             EXPECT_FALSE(sat);
             EXPECT_EQ(i.attribute(A::HorizontalAccuracy), 1e-300);
         }},
        // An accuracy that cannot be true is not known: no attribute.
        {"accuracy -3",
         {{"Accuracy", -3.0}},
         [](const A &i, bool sat) {
             EXPECT_FALSE(sat);
             EXPECT_FALSE(has(i, A::HorizontalAccuracy));
         }},
        {"accuracy NaN",
         {{"Accuracy", NaN}},
         [](const A &i, bool sat) {
             EXPECT_FALSE(sat);
             EXPECT_FALSE(has(i, A::HorizontalAccuracy));
         }},
        {"speed and heading 0",
         {{"Speed", 0.0}, {"Heading", -0.0}},
         [](const A &i, bool) {
             // Zero is a known value for both. The heading of -0.0 stays too, since it is not less
             // than 0.0.
             EXPECT_EQ(i.attribute(A::GroundSpeed), 0.0);
             EXPECT_TRUE(has(i, A::Direction));
         }},
        {"speed 12.5, heading NaN",
         {{"Speed", 12.5}, {"Heading", NaN}},
         [](const A &i, bool) {
             // Each attribute is judged by itself, so a heading that is not a number does not take
             // the speed with it.
             EXPECT_EQ(i.attribute(A::GroundSpeed), 12.5);
             EXPECT_FALSE(has(i, A::Direction));
         }},
        // Values of another bus type: converted where a conversion exists.
        {"int32 speed",
         {{"Speed", int32_t{7}}},
         [](const A &i, bool) { EXPECT_EQ(i.attribute(A::GroundSpeed), 7.0); }},
    };
    return all;
}

} // namespace

TEST_F(SourceTest, LocationPropertiesBecomeThePositionRecord)
{
    auto source = makeSource();
    SourceSpy spy(*source);
    source->startUpdates();
    // The session is up and the service has no location yet, so the count of positions starts at 0
    // and grows by one with each row.
    ASSERT_TRUE(waitForCall("Get:Location"));
    std::size_t expected = 0;
    for (const RecordCase &c : cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(control->publishLocation(zutest::sampleLocation(c.changes)));
        ++expected;
        // Exactly one position per object: a duplicate would push the count past the expected
        // number, and this or the next wait would fail.
        ASSERT_TRUE(waitUntil([&] { return spy.positions.size() == expected; }));
        // The flag has to fall back as well as rise: it is true after the row with accuracy -0 and
        // must be false again after the one with 1e-300.
        c.check(spy.positions.back(), source->lastKnownFix(true).isValid());
        const ZGeoPositionInfo last = source->lastKnownFix();
        EXPECT_EQ(last.coordinate(), spy.positions.back().coordinate());
        EXPECT_EQ(last.timestamp(), spy.positions.back().timestamp());
        EXPECT_EQ(last.attributeCount(), spy.positions.back().attributeCount());
    }
}
