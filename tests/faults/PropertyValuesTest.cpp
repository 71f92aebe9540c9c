// Location properties of the wrong bus type and at the extremes of their
// ranges, served by the simulator: each gives the record that the source's
// conversion rules say, or no position at all when the Location cannot be read
// or makes no sense, and nothing crashes on the way (debug output included).
#include "FaultsTest.h"

#include <support/SampleLocation.h>

#include <source/LastPositionFile.h>

#include <zu/core/ZDateTime.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>

namespace {

using Properties = zutest::LocationProperties;
using Stamp = std::pair<uint64_t, uint64_t>;
using Info = ZGeoPositionInfo;
using Check = std::function<void(const Info &info, bool satellite)>;

constexpr double Inf = std::numeric_limits<double>::infinity();
// NaN compares false with everything, so a check of the form "below the minimum or above the
// maximum" would let it through. That is why it has rows of its own beside the infinities.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Max = std::numeric_limits<double>::max();
// The smallest positive double. It must come through without turning into 0, which for an accuracy
// would change the outcome: 0 counts as a satellite fix, this value does not.
constexpr double Denormal = std::numeric_limits<double>::denorm_min();
constexpr uint64_t U64Max = std::numeric_limits<uint64_t>::max();

// One row of the table: the properties that differ from the sample location, and what must come of
// publishing them. A row without changes publishes the plain sample, whose latitude is 52.5.
struct ValueCase
{
    const char *name;
    // The C++ type of a value is part of the case, so rows spell it out: int32_t{-45} and
    // std::string("52.5") test the conversion, not just the number.
    Properties changes;
    Check check; // empty: no position, only a critical message starting with `reason`
    // Must be set whenever `check` is empty, because the test then passes it to rfind(), which
    // cannot take a null pointer. Rows with a check leave it null and it is not read.
    const char *reason = nullptr;
};

// The two prefixes tell the stages of rejection apart. A latitude of the string "52.5" fails here,
// as no number is obtained; the lowest int32 does convert to a double and fails the range check
// instead.
constexpr const char *Unreadable = "Unable to read the location object:";
constexpr const char *BadCoordinate = "Location with an invalid coordinate:";

// Compares exactly, without a tolerance: the value must pass through unchanged, and the expected
// numbers such as 52.5 and -45 have exact doubles. The lambda captures by value because it is kept
// in the table long after this call has returned.
Check latitudeIs(double expected)
{
    return [expected](const Info &i, bool) {
        EXPECT_TRUE(i.isValid());
        EXPECT_EQ(i.coordinate().latitude(), expected);
    };
}

Check timestampIs(int64_t msecs)
{
    return [msecs](const Info &i, bool) {
        EXPECT_TRUE(i.isValid());
        EXPECT_EQ(i.timestamp().toMSecsSinceEpoch(), msecs);
    };
}

// Expects the fallback for a time stamp that is missing or unusable. A wrongly accepted 1700000000
// would lie far outside the ten seconds allowed, so it cannot pass as the current time.
Check currentTime()
{
    return [](const Info &i, bool) {
        // A failed ASSERT returns from this lambda only; the loop in the test still goes on to the
        // next row.
        ASSERT_TRUE(i.isValid());
        const int64_t now = ZDateTime::currentDateTime().toMSecsSinceEpoch();
        EXPECT_NEAR(static_cast<double>(i.timestamp().toMSecsSinceEpoch()),
                    static_cast<double>(now), 10000.0);
    };
}

// The position must be valid either way: a refused altitude costs only the altitude, never the
// coordinate. `expected` matters only when `taken` is true.
Check altitude(bool taken, double expected = 0.0)
{
    return [taken, expected](const Info &i, bool) {
        EXPECT_TRUE(i.isValid());
        EXPECT_EQ(i.coordinate().hasAltitude(), taken);
        if (taken) {
            EXPECT_EQ(i.coordinate().altitude(), expected);
        }
    };
}

// Limits are inclusive in the rows that use this: speed 2000 is kept and 2000.5 dropped, heading
// 360 is kept as 360 and not wrapped to 0.
Check attribute(Info::Attribute which, bool present, double expected = 0.0)
{
    return [which, present, expected](const Info &i, bool) {
        EXPECT_EQ(i.hasAttribute(which), present);
        if (present) {
            EXPECT_EQ(i.attribute(which), expected);
        }
    };
}

// An accuracy that is not known: no attribute and never a satellite-grade fix.
Check noAccuracy()
{
    return [](const Info &i, bool sat) {
        EXPECT_FALSE(sat);
        EXPECT_FALSE(i.hasAttribute(Info::HorizontalAccuracy));
    };
}

Check accuracy(double expected, bool satellite)
{
    return [expected, satellite](const Info &i, bool sat) {
        EXPECT_EQ(sat, satellite);
        EXPECT_EQ(i.attribute(Info::HorizontalAccuracy), expected);
    };
}

// The rows share one source and run in this order, so each starts from what the one before left.
// Stamps are seconds and microseconds: 9223372036854775 s and 807000 us make exactly INT64_MAX
// milliseconds, which fits the integer but not a date-time. 2^63 s times 1000 would wrap to 0 in
// 64 bits and pose as 1970, which currentTime() would catch.
const std::vector<ValueCase> &cases()
{
    static const std::vector<ValueCase> all = {
        // Wrong types: numbers convert to double; a value that does not convert
        // is no value, and a boolean is no number. Without a coordinate there
        // is no position.
        {"string latitude", {{"Latitude", std::string("52.5")}}, {}, Unreadable},
        {"bool latitude", {{"Latitude", true}}, {}, Unreadable},
        {"bool longitude", {{"Longitude", false}}, {}, Unreadable},
        {"bool altitude", {{"Altitude", true}}, altitude(false)},
        {"int32 latitude", {{"Latitude", int32_t{-45}}}, latitudeIs(-45.0)},
        {"uint32 latitude", {{"Latitude", uint32_t{45}}}, latitudeIs(45.0)},
        {"struct longitude", {{"Longitude", Stamp{1, 2}}}, {}, Unreadable},
        {"uint32 altitude", {{"Altitude", uint32_t{100}}}, altitude(true, 100.0)},
        {"string altitude", {{"Altitude", std::string("high")}}, altitude(false)},
        {"bool accuracy", {{"Accuracy", false}}, noAccuracy()},
        {"int32 accuracy", {{"Accuracy", int32_t{7}}}, accuracy(7.0, false)},
        {"int32 accuracy 0", {{"Accuracy", int32_t{0}}}, accuracy(0.0, true)},
        {"string accuracy",
         {{"Accuracy", std::string("good")}},
         [](const Info &i, bool sat) {
             // A text must not be read as 0, since an accuracy of 0 would make this a satellite
             // fix.
             EXPECT_FALSE(sat);
             EXPECT_FALSE(i.hasAttribute(Info::HorizontalAccuracy));
         }},
        {"string speed", {{"Speed", std::string("fast")}}, attribute(Info::GroundSpeed, false)},
        {"bool heading", {{"Heading", true}}, attribute(Info::Direction, false)},
        {"bool speed", {{"Speed", false}}, attribute(Info::GroundSpeed, false)},
        {"string timestamp", {{"Timestamp", std::string("now")}}, currentTime()},
        {"double timestamp", {{"Timestamp", 1700000000.0}}, currentTime()},
        {"uint32 timestamp", {{"Timestamp", uint32_t{1700000000}}}, currentTime()},
        // Extremes of the coordinate: out of range is no position, not a clamp.
        {"NaN latitude", {{"Latitude", NaN}}, {}, BadCoordinate},
        {"+inf latitude", {{"Latitude", Inf}}, {}, BadCoordinate},
        {"-inf longitude", {{"Longitude", -Inf}}, {}, BadCoordinate},
        {"largest latitude", {{"Latitude", Max}}, {}, BadCoordinate},
        {"lowest longitude", {{"Longitude", -Max}}, {}, BadCoordinate},
        {"latitude 90.000001", {{"Latitude", 90.000001}}, {}, BadCoordinate},
        {"longitude -180.000001", {{"Longitude", -180.000001}}, {}, BadCoordinate},
        {"lowest int32 latitude",
         {{"Latitude", std::numeric_limits<int32_t>::min()}},
         {},
         BadCoordinate},
        {"-0 latitude",
         {{"Latitude", -0.0}},
         [](const Info &i, bool) {
             EXPECT_TRUE(i.isValid());
             // -0.0 == 0.0 holds, so an equality check could not show that the sign was kept.
             EXPECT_TRUE(std::signbit(i.coordinate().latitude()));
         }},
        {"latitude -90, longitude 180",
         {{"Latitude", -90.0}, {"Longitude", 180.0}},
         latitudeIs(-90.0)},
        // Altitudes: from below any place on earth to the edge of space; the
        // rest is none.
        {"+inf altitude", {{"Altitude", Inf}}, altitude(false)},
        {"largest altitude", {{"Altitude", Max}}, altitude(false)},
        {"altitude 5e7", {{"Altitude", 5e7}}, altitude(false)},
        {"altitude 100 km", {{"Altitude", 100000.0}}, altitude(true, 100000.0)},
        {"altitude just above 100 km", {{"Altitude", 100000.001}}, altitude(false)},
        {"lowest altitude (unknown)", {{"Altitude", -Max}}, altitude(false)},
        {"-inf altitude", {{"Altitude", -Inf}}, altitude(false)},
        {"NaN altitude", {{"Altitude", NaN}}, altitude(false)},
        {"denormal altitude", {{"Altitude", Denormal}}, altitude(true, Denormal)},
        // Attributes take what the service says when it can be true; what
        // cannot (GeoClue2's -1 for an unknown accuracy among them) is unknown.
        {"accuracy -1 (unknown)", {{"Accuracy", -1.0}}, noAccuracy()},
        {"+inf accuracy", {{"Accuracy", Inf}}, noAccuracy()},
        {"NaN accuracy", {{"Accuracy", NaN}}, noAccuracy()},
        {"largest accuracy", {{"Accuracy", Max}}, accuracy(Max, false)},
        {"denormal accuracy", {{"Accuracy", Denormal}}, accuracy(Denormal, false)},
        {"speed 2000", {{"Speed", 2000.0}}, attribute(Info::GroundSpeed, true, 2000.0)},
        {"speed above 2000", {{"Speed", 2000.5}}, attribute(Info::GroundSpeed, false)},
        {"speed 1e300", {{"Speed", 1e300}}, attribute(Info::GroundSpeed, false)},
        {"+inf speed", {{"Speed", Inf}}, attribute(Info::GroundSpeed, false)},
        {"-inf speed", {{"Speed", -Inf}}, attribute(Info::GroundSpeed, false)},
        {"heading 359.9", {{"Heading", 359.9}}, attribute(Info::Direction, true, 359.9)},
        {"heading 360 as given", {{"Heading", 360.0}}, attribute(Info::Direction, true, 360.0)},
        {"heading 720", {{"Heading", 720.0}}, attribute(Info::Direction, false)},
        {"largest heading", {{"Heading", Max}}, attribute(Info::Direction, false)},
        {"+inf heading", {{"Heading", Inf}}, attribute(Info::Direction, false)},
        {"NaN heading", {{"Heading", NaN}}, attribute(Info::Direction, false)},
        // Time stamps: one that no date-time can hold is a missing one.
        {"latest instant",
         {{"Timestamp", Stamp{253402300799, 999999}}},
         timestampIs(ZDateTime::MaxMSecs)},
        {"past the latest instant", {{"Timestamp", Stamp{253402300800, 0}}}, currentTime()},
        {"UINT64_MAX seconds", {{"Timestamp", Stamp{U64Max, 0}}}, currentTime()},
        {"UINT64_MAX microseconds", {{"Timestamp", Stamp{0, U64Max}}}, currentTime()},
        {"UINT64_MAX both", {{"Timestamp", Stamp{U64Max, U64Max}}}, currentTime()},
        {"2^63 seconds", {{"Timestamp", Stamp{uint64_t{1} << 63, 0}}}, currentTime()},
        {"INT64_MAX seconds", {{"Timestamp", Stamp{U64Max >> 1, 0}}}, currentTime()},
        {"seconds that fit as milliseconds",
         {{"Timestamp", Stamp{9223372036854775ULL, 807000}}},
         currentTime()},
        {"complete again", {}, latitudeIs(52.5)},
    };
    return all;
}

} // namespace

TEST_F(FaultsTest, WrongTypesAndExtremeValuesGiveTheRulesRecords)
{
    auto *source = new ZGeoPositionInfoSourceGeoclue2(app.get());
    SourceSpy spy(*source);
    source->startUpdates();
    ASSERT_TRUE(waitForCall("Get:Location"));
    // Lets the reply to this first read be handled, so that the first row does not count a
    // position that belongs to the start.
    spin(100);
    for (const ValueCase &c : cases()) {
        SCOPED_TRACE(c.name);
        const long before = spy.positionCount;
        const ZGeoPositionInfo known = source->lastKnownFix();
        const bool satellite = source->lastKnownFix(true).isValid();
        // Marks where this row's log records begin. Many rows expect the same prefix, and an
        // earlier row's message would otherwise satisfy the wait at once.
        const std::size_t logged = logCount();
        ASSERT_TRUE(control->publishLocation(zutest::sampleLocation(c.changes)));
        if (!c.check) {
            // Nothing is made up: no position, and what the source knew stays.
            ASSERT_TRUE(waitUntil([&] {
                // The start is kept as an index and begin() taken afresh at each poll, because
                // records added meanwhile could invalidate an iterator.
                return std::any_of(
                    logs.begin() + static_cast<long>(logged), logs.end(), [&](const LogRecord &r) {
                        return r.level == ZtCriticalMsg && r.text.rfind(c.reason, 0) == 0;
                    });
            }));
            // A position that must not come cannot be waited for, so one sent wrongly gets a
            // moment to arrive before the count is compared.
            spin(20);
            EXPECT_EQ(spy.positionCount, before);
            EXPECT_EQ(source->lastKnownFix(), known);
            EXPECT_EQ(source->lastKnownFix(true).isValid(), satellite);
            continue;
        }
        // Waits for exactly one more position: if a second one slips in before the poll, the
        // condition stays false and the row fails.
        ASSERT_TRUE(waitUntil([&] { return spy.positionCount == before + 1; }));
        // lastKnownFix(true) may still hold an older satellite fix, so being valid proves nothing.
        // Only equality with the new position shows that this one was taken as satellite-grade:
        // true after accuracy 0, false for the text accuracy that follows, which carries no
        // accuracy at all.
        c.check(spy.lastPosition, source->lastKnownFix(true) == spy.lastPosition);
        EXPECT_EQ(source->lastKnownFix(), spy.lastPosition);
    }
    // Refused locations are logged as critical but must not raise an error on the source, in any
    // row.
    EXPECT_TRUE(spy.errors.empty());

    // The file keeps the last position, none of the ones that made no sense.
    const ZGeoPositionInfo last = spy.lastPosition;
    // The source goes first, so the checks below see what outlives it. `last` was copied from the
    // spy and does not depend on it.
    delete source;
    ZGeoPositionInfo stored;
    readLastPositionFile(stored);
    EXPECT_EQ(stored.coordinate(), last.coordinate());
    EXPECT_EQ(stored.timestamp(), last.timestamp());
}
