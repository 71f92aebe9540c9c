// A service's time stamp that no date-time can hold (past the year 9999, or
// beyond any signed count of seconds or milliseconds) is a missing one: the
// position keeps the arrival time instead of being dropped, for every such
// case alike. Read in-process from values of the test's own, as either road
// hands them to the record.
#include <source/LocationRecord.h>
#include <source/LocationValues.h>

#include <gtest/gtest.h>
#include <zu/core/ZDateTime.h>

#include <cstring>
#include <limits>
#include <optional>

namespace {

constexpr uint64_t U64Max = std::numeric_limits<uint64_t>::max();
constexpr int64_t Arrival = -1; // the expected time is the arrival time

// A location at 52.5, 13.4 with the given time stamp and nothing else.
class StampedValues : public LocationValues
{
public:
    explicit StampedValues(Timestamp stamp) : m_stamp(stamp) {}

    std::optional<double> number(const char *name) const override
    {
        if (std::strcmp(name, "Latitude") == 0)
            return 52.5;
        if (std::strcmp(name, "Longitude") == 0)
            return 13.4;
        return std::nullopt;
    }
    std::optional<Timestamp> timestamp() const override { return m_stamp; }
    ZDBusError lastError() const override { return {}; }

private:
    Timestamp m_stamp;
};

struct StampCase
{
    const char *what = nullptr;
    Timestamp stamp;
    int64_t msecs = Arrival; // since the epoch, or Arrival
};

TEST(TimestampRangeTest, AStampThatCannotBeRepresentedIsTheArrivalTime)
{
    const StampCase cases[] = {
        {"none", {0, 0}, Arrival},
        {"a plain one", {100, 2500000}, 102500},
        {"the latest instant", {253402300799, 999999}, ZDateTime::MaxMSecs},
        {"the latest instant in microseconds alone", {0, 253402300799999999}, ZDateTime::MaxMSecs},
        {"year 10000", {253402300800, 0}, Arrival},
        {"microseconds past the latest instant", {253402300799, 1000000}, Arrival},
        {"microseconds alone past the latest instant", {0, 253402300800000000}, Arrival},
        {"2^64-1 microseconds", {0, U64Max}, Arrival},
        {"2^63 seconds", {uint64_t{1} << 63, 0}, Arrival},
        {"INT64_MAX seconds", {U64Max >> 1, 0}, Arrival},
        {"seconds whose milliseconds just fit a signed count", {9223372036854775, 807000}, Arrival},
        {"2^64-1 seconds", {U64Max, 0}, Arrival},
        {"2^64-1 both", {U64Max, U64Max}, Arrival},
    };
    for (const auto &c : cases) {
        const int64_t before = ZDateTime::currentDateTime().toMSecsSinceEpoch();
        const std::optional<LocationRecord> record = readLocationRecord(StampedValues(c.stamp));
        const int64_t after = ZDateTime::currentDateTime().toMSecsSinceEpoch();
        ASSERT_TRUE(record.has_value()) << c.what << ": the position was dropped";
        ASSERT_TRUE(record->position.timestamp().isValid()) << c.what;
        const int64_t msecs = record->position.timestamp().toMSecsSinceEpoch();
        if (c.msecs == Arrival) {
            EXPECT_GE(msecs, before) << c.what;
            EXPECT_LE(msecs, after) << c.what;
        } else {
            EXPECT_EQ(msecs, c.msecs) << c.what;
        }
        EXPECT_EQ(record->position.coordinate().latitude(), 52.5) << c.what;
    }
}

} // namespace
