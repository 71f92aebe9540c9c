#pragma once

// A point in time: milliseconds since the epoch with a time spec (local, UTC
// or a fixed offset). A plain value; any thread.

#include <zu/core/ZExport.h>
#include <zu/core/ZString.h>

#include <cstddef>
#include <cstdint>

namespace Zu {
enum TimeSpec
{
    LocalTime = 0,
    UTC = 1,
    OffsetFromUTC = 2
};
} // namespace Zu

// An instant (milliseconds since the Unix epoch, UTC) with the time spec it is
// expressed in. Valid from 0001-01-01T00:00:00Z to 9999-12-31T23:59:59.999Z;
// anything that would leave that range (or overflow) gives an invalid date-time.
class ZU_CORE_EXPORT ZDateTime
{
public:
    static constexpr int64_t MinMSecs = -62135596800000LL;
    static constexpr int64_t MaxMSecs = 253402300799999LL;

    ZDateTime() = default; // invalid

    static ZDateTime currentDateTime(); // local time
    static ZDateTime currentDateTimeUtc();
    static ZDateTime fromMSecsSinceEpoch(int64_t msecs, Zu::TimeSpec spec = Zu::LocalTime,
                                         int offsetSeconds = 0);
    static ZDateTime fromSecsSinceEpoch(int64_t secs, Zu::TimeSpec spec = Zu::LocalTime,
                                        int offsetSeconds = 0);

    bool isValid() const { return m_valid; }
    int64_t toMSecsSinceEpoch() const { return m_msecs; }
    int64_t toSecsSinceEpoch() const;
    Zu::TimeSpec timeSpec() const { return m_spec; }
    // Seconds east of UTC at this instant: the fixed offset, 0 for UTC, the
    // zone's offset (daylight saving included) for local time.
    int offsetFromUtc() const;

    ZDateTime addMSecs(int64_t msecs) const;
    ZDateTime addSecs(int64_t secs) const;
    ZDateTime toUTC() const;
    ZDateTime toLocalTime() const;
    ZDateTime toOffsetFromUtc(int offsetSeconds) const;

    // ISO 8601 with milliseconds and offset: "2026-12-20T21:41:18.123+01:00"
    // ("Z" for UTC); empty when invalid.
    ZString toIsoString() const;
    // The same text written into `buffer`, for a caller that writes one for
    // every position it prints: no string is made for it. Returns its length
    // in bytes, 0 when invalid; the text is not terminated.
    static constexpr std::size_t IsoStringCapacity = 48;
    std::size_t writeIsoString(char (&buffer)[IsoStringCapacity]) const;

    // Equal instants compare equal whatever their time specs.
    ZU_CORE_EXPORT friend bool operator==(const ZDateTime &a, const ZDateTime &b);
    friend bool operator!=(const ZDateTime &a, const ZDateTime &b) { return !(a == b); }
    ZU_CORE_EXPORT friend bool operator<(const ZDateTime &a, const ZDateTime &b);

    // Same instant, time spec and offset.
    bool isIdentical(const ZDateTime &other) const;

private:
    int64_t m_msecs = 0;
    int m_offsetSeconds = 0; // for OffsetFromUTC
    Zu::TimeSpec m_spec = Zu::LocalTime;
    bool m_valid = false;
};
