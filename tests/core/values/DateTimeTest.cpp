#include <zu/core/ZDateTime.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <random>
#include <string>

namespace {

// Puts the process in a known zone for the test and back afterwards.
class DateTime : public testing::Test
{
protected:
    void SetUp() override
    {
        // TZ belongs to the whole process, so it is set before each test, and tzset() makes the C
        // library take it over.
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
    void TearDown() override
    {
        unsetenv("TZ");
        tzset();
    }
};

constexpr int64_t Winter = 1766266878123LL; // 2025-12-20T21:41:18.123Z
constexpr int64_t Summer = 1751233445000LL; // 2025-06-29T21:44:05Z

TEST_F(DateTime, LocalTimeFollowsDaylightSaving)
{
    const ZDateTime winter = ZDateTime::fromMSecsSinceEpoch(Winter);
    EXPECT_EQ(winter.timeSpec(), Zu::LocalTime);
    // Berlin is one hour ahead of UTC in winter, so 21:41 becomes 22:41; in summer it is two hours
    // ahead.
    EXPECT_EQ(winter.offsetFromUtc(), 3600);
    EXPECT_EQ(winter.toIsoString().toStdString(), "2025-12-20T22:41:18.123+01:00");
    // The division loses nothing, as this instant has no milliseconds.
    const ZDateTime summer = ZDateTime::fromSecsSinceEpoch(Summer / 1000);
    EXPECT_EQ(summer.offsetFromUtc(), 7200);
    EXPECT_EQ(summer.toIsoString().toStdString(), "2025-06-29T23:44:05.000+02:00");
}

// The zone is not looked up anew for every date, but a changed TZ still
// counts from the next date on, back and forth within the same second.
TEST_F(DateTime, ChangedZoneVariableTakesEffectAtOnce)
{
    // This one object is used throughout, so its offset has to be worked out at each call and
    // can't be fixed at construction.
    const ZDateTime winter = ZDateTime::fromMSecsSinceEpoch(Winter);
    EXPECT_EQ(winter.offsetFromUtc(), 3600);
    // No tzset() follows here: ZDateTime has to notice the changed variable by itself.
    setenv("TZ", "America/New_York", 1);
    EXPECT_EQ(winter.offsetFromUtc(), -5 * 3600);
    EXPECT_EQ(winter.toIsoString().toStdString(), "2025-12-20T16:41:18.123-05:00");
    setenv("TZ", "UTC0", 1);
    EXPECT_EQ(winter.offsetFromUtc(), 0);
    setenv("TZ", "Europe/Berlin", 1);
    EXPECT_EQ(winter.offsetFromUtc(), 3600);
}

// A local date is written from the C library's broken-down time, a fixed
// offset's by the calendar computation: both must name the same wall clock,
// in zones with half hours, with seconds in their offsets (local mean time
// at the range's edges), and with leap seconds in their clock ("right/").
TEST_F(DateTime, LocalTextIsTheInstantAtItsOffset)
{
    const char *zones[] = {"Europe/Berlin", "America/St_Johns",
                           "Asia/Kolkata",  "right/Europe/Berlin",
                           "UTC0",          "EST5EDT"};
    const int64_t instants[] = {Winter,
                                Summer,
                                0,
                                -1,
                                1483228800000LL,
                                1483228799999LL,
                                ZDateTime::MinMSecs + 86400000,
                                ZDateTime::MaxMSecs - 86400000};
    for (const char *zone : zones) {
        setenv("TZ", zone, 1);
        for (const int64_t msecs : instants) {
            const ZDateTime local = ZDateTime::fromMSecsSinceEpoch(msecs);
            const ZDateTime fixed = local.toOffsetFromUtc(local.offsetFromUtc());
            EXPECT_EQ(local.toIsoString().toStdString(), fixed.toIsoString().toStdString())
                << zone << " " << msecs;
        }
    }
}

// The environment is not read for every date, but any way of changing TZ
// counts from the next date on: against the C library's own answer after a
// tzset, through a seeded sequence of changes to TZ and to the variables
// around it (which move TZ's entry or grow the array), within one second.
TEST_F(DateTime, EveryChangeOfTheEnvironmentIsSeen)
{
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const char *zones[] = {"Europe/Berlin", "America/New_York", "Asia/Kolkata", "UTC0", ""};
    const char *others[] = {"ZU_DATE_TEST_A", "ZU_DATE_TEST_B", "ZU_DATE_TEST_C"};
    // putenv keeps the caller's string: an edit in place changes TZ too.
    static char placed[2][32] = {"TZ=Asia/Kolkata", "TZ=America/New_York"};
    const auto pick = [&random](auto &choices) {
        return choices[std::uniform_int_distribution<std::size_t>(0,
                                                                  std::size(choices) - 1)(random)];
    };
    for (int step = 0; step < 300; ++step) {
        switch (std::uniform_int_distribution<int>(0, 5)(random)) {
        case 0:
            setenv("TZ", pick(zones), 1);
            break;
        case 1:
            unsetenv("TZ");
            break;
        case 2:
            setenv(pick(others), "x", 1);
            break;
        case 3:
            unsetenv(pick(others));
            break;
        case 4:
            putenv(pick(placed));
            break;
        case 5: {
            char *text = pick(placed);
            std::strcpy(text + 3, pick(zones));
            break;
        }
        }
        const ZDateTime local = ZDateTime::fromMSecsSinceEpoch(Winter);
        const int offset = local.offsetFromUtc();
        tzset();
        const time_t secs = Winter / 1000;
        struct tm parts = {};
        ASSERT_NE(localtime_r(&secs, &parts), nullptr);
        ASSERT_EQ(offset, parts.tm_gmtoff) << "step " << step;
    }
    for (const char *other : others)
        unsetenv(other);
    unsetenv("TZ"); // the placed strings are static, but TZ leaves with the test
}

TEST_F(DateTime, UtcAndFixedOffsets)
{
    const ZDateTime utc = ZDateTime::fromMSecsSinceEpoch(Winter, Zu::UTC);
    EXPECT_EQ(utc.toIsoString().toStdString(), "2025-12-20T21:41:18.123Z");
    EXPECT_EQ(utc.offsetFromUtc(), 0);
    // -12600 seconds, which takes 21:41 back to 18:11. The minutes of a negative offset are
    // printed without a sign of their own.
    const ZDateTime west = utc.toOffsetFromUtc(-(3 * 3600 + 30 * 60));
    EXPECT_EQ(west.toIsoString().toStdString(), "2025-12-20T18:11:18.123-03:30");
    // An offset with seconds (local mean time) keeps them.
    EXPECT_EQ(utc.toOffsetFromUtc(34 * 60 + 8).toIsoString().toStdString(),
              "2025-12-20T22:15:26.123+00:34:08");
    EXPECT_EQ(ZDateTime::fromMSecsSinceEpoch(0, Zu::UTC).toIsoString().toStdString(),
              "1970-01-01T00:00:00.000Z");
    // One millisecond before the epoch belongs to the previous day, so the split into days and
    // time must round down and not towards zero.
    EXPECT_EQ(ZDateTime::fromMSecsSinceEpoch(-1, Zu::UTC).toIsoString().toStdString(),
              "1969-12-31T23:59:59.999Z");
    // 68400 seconds lies beyond the largest offset allowed, and the result is invalid rather than
    // clamped.
    EXPECT_FALSE(ZDateTime::fromMSecsSinceEpoch(0, Zu::OffsetFromUTC, 19 * 3600).isValid());
    EXPECT_EQ(ZDateTime().toIsoString(), ZString());
}

TEST_F(DateTime, EqualityComparesInstantsIdentityAlsoSpec)
{
    const ZDateTime local = ZDateTime::fromMSecsSinceEpoch(Winter);
    const ZDateTime utc = local.toUTC();
    EXPECT_EQ(local, utc);
    // The instant is the same but the spec differs; converting back to local time below makes the
    // two identical again.
    EXPECT_FALSE(local.isIdentical(utc));
    EXPECT_TRUE(local.isIdentical(utc.toLocalTime()));
    // Two fixed offsets share a spec, so identity has to compare the offset as well.
    EXPECT_FALSE(utc.toOffsetFromUtc(3600).isIdentical(utc.toOffsetFromUtc(7200)));
    EXPECT_TRUE(local < local.addMSecs(1));
    // An invalid date-time differs from a valid one, yet two invalid ones are equal.
    EXPECT_NE(ZDateTime(), local);
    EXPECT_EQ(ZDateTime(), ZDateTime());
}

TEST_F(DateTime, RangeEdgesAndOverflow)
{
    // The range runs from the first millisecond of year 1 to the last one of year 9999.
    const ZDateTime first = ZDateTime::fromMSecsSinceEpoch(ZDateTime::MinMSecs, Zu::UTC);
    const ZDateTime last = ZDateTime::fromMSecsSinceEpoch(ZDateTime::MaxMSecs, Zu::UTC);
    ASSERT_TRUE(first.isValid());
    ASSERT_TRUE(last.isValid());
    EXPECT_EQ(first.toIsoString().toStdString(), "0001-01-01T00:00:00.000Z");
    EXPECT_EQ(last.toIsoString().toStdString(), "9999-12-31T23:59:59.999Z");
    EXPECT_FALSE(ZDateTime::fromMSecsSinceEpoch(ZDateTime::MinMSecs - 1).isValid());
    EXPECT_FALSE(ZDateTime::fromMSecsSinceEpoch(ZDateTime::MaxMSecs + 1).isValid());
    EXPECT_FALSE(last.addMSecs(1).isValid());
    EXPECT_FALSE(first.addMSecs(-1).isValid());
    EXPECT_TRUE(first.addMSecs(1).isValid());
    // Here the sum itself doesn't fit into 64 bits, so it must be caught before adding: a wrapped
    // result could land back inside the range.
    EXPECT_FALSE(last.addMSecs(std::numeric_limits<int64_t>::max()).isValid());
    EXPECT_FALSE(first.addMSecs(std::numeric_limits<int64_t>::min()).isValid());
    // This count fits as seconds but overflows once multiplied by 1000.
    EXPECT_FALSE(last.addSecs(std::numeric_limits<int64_t>::max() / 10).isValid());
    // Adding nothing doesn't turn an invalid value into a valid one.
    EXPECT_FALSE(ZDateTime().addMSecs(0).isValid());
    // Seconds whose milliseconds overflow, or that leave the range.
    EXPECT_FALSE(ZDateTime::fromSecsSinceEpoch(std::numeric_limits<int64_t>::max()).isValid());
    EXPECT_FALSE(ZDateTime::fromSecsSinceEpoch(std::numeric_limits<int64_t>::min()).isValid());
    // The first second of year 10000, just out of range; the second before it is the last one
    // allowed.
    EXPECT_FALSE(ZDateTime::fromSecsSinceEpoch(253402300800LL).isValid());
    EXPECT_TRUE(ZDateTime::fromSecsSinceEpoch(253402300799LL).isValid());
    // -1.5 seconds rounds down to -2, where plain integer division would give -1.
    EXPECT_EQ(ZDateTime::fromMSecsSinceEpoch(-1500, Zu::UTC).toSecsSinceEpoch(), -2);
}

TEST_F(DateTime, CurrentDateTimeIsLocalAndNow)
{
    const ZDateTime now = ZDateTime::currentDateTime();
    EXPECT_TRUE(now.isValid());
    EXPECT_EQ(now.timeSpec(), Zu::LocalTime);
    const auto secs = static_cast<int64_t>(std::time(nullptr));
    // Allows a few seconds between the two clock readings, so a slow machine doesn't fail the
    // test.
    EXPECT_LE(std::llabs(now.toSecsSinceEpoch() - secs), 5);
    EXPECT_EQ(ZDateTime::currentDateTimeUtc().timeSpec(), Zu::UTC);
}

} // namespace
