#include <zu/core/ZDateTime.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr int MaxOffsetSeconds = 18 * 3600;

bool inRange(int64_t msecs)
{
    return msecs >= ZDateTime::MinMSecs && msecs <= ZDateTime::MaxMSecs;
}

// C++ division truncates towards zero, which would put instants just before the epoch in the wrong
// second or day. For -1 / 1000 the quotient is 0 with a remainder and differing signs, so the
// result is -1.
int64_t floorDiv(int64_t value, int64_t divisor)
{
    const int64_t quotient = value / divisor;
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

// tzset, so that a changed zone takes effect (localtime_r alone need not look
// at it again), but not for every date written: without TZ, tzset stats the
// zone file each time, and a program that prints positions formats dates
// many times a second. A changed TZ is seen at once, a replaced zone file
// within a second.
void refreshZoneWhenDue()
{
    // What TZ was at the last tzset; a value too long to keep is never
    // taken as unchanged.
    thread_local bool checked = false;
    thread_local bool zoneVariableSet = false;
    thread_local bool zoneVariableKept = false;
    thread_local char zoneVariableSeen[128];
    thread_local time_t lastCheckSecond = 0;

    const char *zoneVariable = std::getenv("TZ");
    const std::size_t length = zoneVariable ? std::strlen(zoneVariable) : 0;
    struct timespec now = {};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    // An unset TZ matches only an earlier unset one; a TZ set to an empty string is compared as a
    // value like any other.
    const bool sameVariable =
        zoneVariable ? zoneVariableKept && std::strcmp(zoneVariable, zoneVariableSeen) == 0
                     : !zoneVariableSet;
    if (checked && sameVariable && now.tv_sec == lastCheckSecond)
        return;
    tzset();
    checked = true;
    lastCheckSecond = now.tv_sec;
    zoneVariableSet = zoneVariable != nullptr;
    // The value must leave room for its terminator, so at most 127 characters are kept; the copy
    // below takes length + 1 bytes.
    zoneVariableKept = zoneVariable && length < sizeof zoneVariableSeen;
    if (zoneVariableKept)
        std::memcpy(zoneVariableSeen, zoneVariable, length + 1);
}

// The local zone's wall-clock time at an instant, daylight saving included,
// and its offset from UTC (tm_gmtoff); false when the C library has none.
bool localPartsAt(int64_t msecs, struct tm &parts)
{
    refreshZoneWhenDue();
    const auto secs = static_cast<time_t>(floorDiv(msecs, 1000));
    return localtime_r(&secs, &parts) != nullptr;
}

// The C library's offset of the local zone at an instant, daylight saving included.
int localOffsetAt(int64_t msecs)
{
    struct tm parts = {};
    return localPartsAt(msecs, parts) ? static_cast<int>(parts.tm_gmtoff) : 0;
}

struct CivilDate
{
    int64_t year;
    unsigned month;
    unsigned day;
};

// Days since 1970-01-01 to the proleptic Gregorian calendar (H. Hinnant's algorithm).
CivilDate civilFromDays(int64_t days)
{
    // Shifts day 0 to 0000-03-01. Years then start in March, so a leap day comes last and does not
    // disturb the month arithmetic; an era is 400 years, or 146097 days. For 1970-01-01, 0 becomes
    // 719468: era 4, day of era 135080, year of era 369, day of year 306, month index 10. That
    // gives day 1, month 1 and year 369 + 1600 + 1 = 1970.
    days += 719468;
    const int64_t era = floorDiv(days, 146097);
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const unsigned month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    // January and February end the March-based year, so they belong to the next calendar year.
    const int64_t year = static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

// Writes `value` in decimal, padded with zeros to at least `width` digits.
char *appendDigits(char *out, uint64_t value, int width)
{
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int pad = count; pad < width; ++pad)
        *out++ = '0';
    while (count > 0)
        *out++ = digits[--count];
    return out;
}

// Writes 0 to 99 as two digits.
char *appendTwoDigits(char *out, unsigned value)
{
    *out++ = static_cast<char>('0' + value / 10);
    *out++ = static_cast<char>('0' + value % 10);
    return out;
}

// A date's fields as they are written, from whichever calendar made them.
struct WallClock
{
    int64_t year;
    unsigned month, day, hour, minute, second;
};

WallClock wallClockFromCivil(int64_t wallMSecs)
{
    const int64_t days = floorDiv(wallMSecs, 86400000);
    const int64_t msecOfDay = wallMSecs - days * 86400000;
    const CivilDate date = civilFromDays(days);
    return {date.year,
            date.month,
            date.day,
            static_cast<unsigned>(msecOfDay / 3600000),
            static_cast<unsigned>(msecOfDay / 60000 % 60),
            static_cast<unsigned>(msecOfDay / 1000 % 60)};
}
} // namespace

ZDateTime ZDateTime::currentDateTime()
{
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    return fromMSecsSinceEpoch(static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000,
                               Zu::LocalTime);
}

ZDateTime ZDateTime::currentDateTimeUtc()
{
    return currentDateTime().toUTC();
}

// The result starts invalid and is marked valid only at the end, so each early return gives a
// plain invalid date-time.
ZDateTime ZDateTime::fromMSecsSinceEpoch(int64_t msecs, Zu::TimeSpec spec, int offsetSeconds)
{
    ZDateTime result;
    if (!inRange(msecs))
        return result;
    switch (spec) {
    case Zu::LocalTime:
    case Zu::UTC:
        // An offset passed with these specs is dropped, so that isIdentical does not tell two such
        // values apart by it.
        result.m_offsetSeconds = 0;
        break;
    case Zu::OffsetFromUTC:
        if (offsetSeconds < -MaxOffsetSeconds || offsetSeconds > MaxOffsetSeconds)
            return result;
        result.m_offsetSeconds = offsetSeconds;
        break;
    default:
        return result;
    }
    result.m_msecs = msecs;
    result.m_spec = spec;
    result.m_valid = true;
    return result;
}

ZDateTime ZDateTime::fromSecsSinceEpoch(int64_t secs, Zu::TimeSpec spec, int offsetSeconds)
{
    int64_t msecs = 0;
    // The overflow must be caught here: a wrapped product could land inside the valid range and
    // pass the later check.
    if (__builtin_mul_overflow(secs, int64_t{1000}, &msecs))
        return ZDateTime();
    return fromMSecsSinceEpoch(msecs, spec, offsetSeconds);
}

int64_t ZDateTime::toSecsSinceEpoch() const
{
    return floorDiv(m_msecs, 1000);
}

int ZDateTime::offsetFromUtc() const
{
    if (!m_valid)
        return 0;
    switch (m_spec) {
    case Zu::LocalTime:
        // Looked up on each call and not stored, so the same value can show another offset after
        // the zone changes.
        return localOffsetAt(m_msecs);
    case Zu::OffsetFromUTC:
        return m_offsetSeconds;
    case Zu::UTC:
        break;
    }
    return 0;
}

ZDateTime ZDateTime::addMSecs(int64_t msecs) const
{
    int64_t sum = 0;
    // Spec and offset are carried over, and a sum that fits in 64 bits but leaves the valid range
    // is rejected by the factory.
    if (!m_valid || __builtin_add_overflow(m_msecs, msecs, &sum))
        return ZDateTime();
    return fromMSecsSinceEpoch(sum, m_spec, m_offsetSeconds);
}

ZDateTime ZDateTime::addSecs(int64_t secs) const
{
    int64_t msecs = 0;
    if (__builtin_mul_overflow(secs, int64_t{1000}, &msecs))
        return ZDateTime();
    return addMSecs(msecs);
}

ZDateTime ZDateTime::toUTC() const
{
    return m_valid ? fromMSecsSinceEpoch(m_msecs, Zu::UTC) : ZDateTime();
}

ZDateTime ZDateTime::toLocalTime() const
{
    return m_valid ? fromMSecsSinceEpoch(m_msecs, Zu::LocalTime) : ZDateTime();
}

ZDateTime ZDateTime::toOffsetFromUtc(int offsetSeconds) const
{
    return m_valid ? fromMSecsSinceEpoch(m_msecs, Zu::OffsetFromUTC, offsetSeconds) : ZDateTime();
}

ZString ZDateTime::toIsoString() const
{
    char text[IsoStringCapacity];
    const std::size_t length = writeIsoString(text);
    return ZString(std::string_view(text, length));
}

std::size_t ZDateTime::writeIsoString(char (&text)[IsoStringCapacity]) const
{
    if (!m_valid)
        return 0;
    int offset = 0;
    WallClock wall = {};
    struct tm parts = {};
    // Local time: the broken-down time that the zone's offset comes from is
    // the date to write, too, unless the zone counts leap seconds (a "right/"
    // zone), whose clock is not the instant plus its offset.
    if (m_spec == Zu::LocalTime && localPartsAt(m_msecs, parts)) {
        offset = static_cast<int>(parts.tm_gmtoff);
        const int64_t secondOfDay =
            int64_t{parts.tm_hour} * 3600 + int64_t{parts.tm_min} * 60 + parts.tm_sec;
        const int64_t wallSecs = floorDiv(m_msecs, 1000) + offset;
        if (secondOfDay == wallSecs - floorDiv(wallSecs, 86400) * 86400) {
            wall = {int64_t{parts.tm_year} + 1900,        static_cast<unsigned>(parts.tm_mon + 1),
                    static_cast<unsigned>(parts.tm_mday), static_cast<unsigned>(parts.tm_hour),
                    static_cast<unsigned>(parts.tm_min),  static_cast<unsigned>(parts.tm_sec)};
        } else {
            wall = wallClockFromCivil(m_msecs + int64_t{offset} * 1000);
        }
    } else {
        offset = m_spec == Zu::OffsetFromUTC ? m_offsetSeconds : 0;
        wall = wallClockFromCivil(m_msecs + int64_t{offset} * 1000);
    }
    const auto milli = static_cast<unsigned>(m_msecs - floorDiv(m_msecs, 1000) * 1000);

    // Digit by digit: this runs for every position that is printed.
    char *out = text;
    if (wall.year < 0)
        *out++ = '-';
    out = appendDigits(out, static_cast<uint64_t>(wall.year < 0 ? -wall.year : wall.year), 4);
    *out++ = '-';
    out = appendTwoDigits(out, wall.month);
    *out++ = '-';
    out = appendTwoDigits(out, wall.day);
    *out++ = 'T';
    out = appendTwoDigits(out, wall.hour);
    *out++ = ':';
    out = appendTwoDigits(out, wall.minute);
    *out++ = ':';
    out = appendTwoDigits(out, wall.second);
    *out++ = '.';
    *out++ = static_cast<char>('0' + milli / 100);
    out = appendTwoDigits(out, milli % 100);
    if (m_spec == Zu::UTC) {
        *out++ = 'Z';
    } else {
        const int magnitude = offset < 0 ? -offset : offset;
        *out++ = offset < 0 ? '-' : '+';
        out = appendTwoDigits(out, static_cast<unsigned>(magnitude / 3600));
        *out++ = ':';
        out = appendTwoDigits(out, static_cast<unsigned>(magnitude / 60 % 60));
        // Historical zones (local mean time) have offsets with seconds; keep
        // them, so that the text still names the instant exactly.
        if (magnitude % 60 != 0) {
            *out++ = ':';
            out = appendTwoDigits(out, static_cast<unsigned>(magnitude % 60));
        }
    }
    return static_cast<std::size_t>(out - text);
}

bool operator==(const ZDateTime &a, const ZDateTime &b)
{
    // Two invalid values are equal; an invalid one never equals a valid one.
    if (!a.m_valid || !b.m_valid)
        return a.m_valid == b.m_valid;
    return a.m_msecs == b.m_msecs;
}

bool operator<(const ZDateTime &a, const ZDateTime &b)
{
    // An invalid date-time sorts before every valid one.
    if (!a.m_valid || !b.m_valid)
        return !a.m_valid && b.m_valid;
    return a.m_msecs < b.m_msecs;
}

bool ZDateTime::isIdentical(const ZDateTime &other) const
{
    // Two invalid values are identical too, since both hold the default spec and offset.
    return *this == other && m_spec == other.m_spec && m_offsetSeconds == other.m_offsetSeconds;
}
