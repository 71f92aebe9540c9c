#pragma once

/// \file
/// A point in time: milliseconds since the epoch with a time spec (local, UTC
/// or a fixed offset). A plain value; any thread.

#include <zu/core/ZExport.h>
#include <zu/core/ZString.h>

#include <cstddef>
#include <cstdint>

namespace Zu {
/// How a ZDateTime expresses its instant.
enum TimeSpec
{
    /// In the machine's time zone, daylight saving included.
    LocalTime = 0,
    /// In UTC.
    UTC = 1,
    /// At a fixed offset from UTC.
    OffsetFromUTC = 2
};
} // namespace Zu

/// An instant (milliseconds since the Unix epoch, UTC) with the time spec it is
/// expressed in. Valid from 0001-01-01T00:00:00Z to 9999-12-31T23:59:59.999Z;
/// anything that would leave that range (or overflow) gives an invalid date-time.
class ZU_CORE_EXPORT ZDateTime
{
public:
    /// The earliest valid instant, 0001-01-01T00:00:00Z, in milliseconds since the epoch.
    static constexpr int64_t MinMSecs = -62135596800000LL;
    /// The latest valid instant, 9999-12-31T23:59:59.999Z.
    static constexpr int64_t MaxMSecs = 253402300799999LL;

    /// An invalid date-time.
    ZDateTime() = default;

    /// Now, in local time.
    static ZDateTime currentDateTime();
    /// Now, in UTC.
    static ZDateTime currentDateTimeUtc();
    /// The instant `msecs` milliseconds after the epoch, expressed in `spec` (with
    /// `offsetSeconds` east of UTC for Zu::OffsetFromUTC); invalid outside
    /// [MinMSecs, MaxMSecs].
    static ZDateTime fromMSecsSinceEpoch(int64_t msecs, Zu::TimeSpec spec = Zu::LocalTime,
                                         int offsetSeconds = 0);
    /// The same from seconds; invalid when the milliseconds would overflow or leave
    /// the range.
    static ZDateTime fromSecsSinceEpoch(int64_t secs, Zu::TimeSpec spec = Zu::LocalTime,
                                        int offsetSeconds = 0);

    /// Whether it holds an instant.
    bool isValid() const { return m_valid; }
    /// Milliseconds since the epoch (UTC, whatever the time spec); meaningless
    /// when invalid.
    int64_t toMSecsSinceEpoch() const { return m_msecs; }
    /// Whole seconds since the epoch, rounded towards the past.
    int64_t toSecsSinceEpoch() const;
    /// How it is expressed.
    Zu::TimeSpec timeSpec() const { return m_spec; }
    /// Seconds east of UTC at this instant: the fixed offset, 0 for UTC, the
    /// zone's offset (daylight saving included) for local time.
    int offsetFromUtc() const;

    /// The instant `msecs` later (earlier when negative), in the same time spec;
    /// invalid when that leaves the range or this is invalid.
    ZDateTime addMSecs(int64_t msecs) const;
    /// The same with seconds.
    ZDateTime addSecs(int64_t secs) const;
    /// The same instant expressed in UTC.
    ZDateTime toUTC() const;
    /// The same instant expressed in local time.
    ZDateTime toLocalTime() const;
    /// The same instant expressed at `offsetSeconds` east of UTC.
    ZDateTime toOffsetFromUtc(int offsetSeconds) const;

    /// ISO 8601 with milliseconds and offset: "2026-12-20T21:41:18.123+01:00"
    /// ("Z" for UTC); empty when invalid.
    ZString toIsoString() const;
    /// The size of the buffer that writeIsoString() fills.
    static constexpr std::size_t IsoStringCapacity = 48;
    /// The text of toIsoString() written into `buffer`, for a caller that writes one
    /// for every position it prints: no string is made for it. Returns its length in
    /// bytes, 0 when invalid; the text is not terminated.
    std::size_t writeIsoString(char (&buffer)[IsoStringCapacity]) const;

    /// Equal instants compare equal whatever their time specs; two invalid
    /// date-times are equal.
    ZU_CORE_EXPORT friend bool operator==(const ZDateTime &a, const ZDateTime &b);
    /// Not operator==.
    friend bool operator!=(const ZDateTime &a, const ZDateTime &b) { return !(a == b); }
    /// Whether `a` is the earlier instant, whatever the time specs; an invalid
    /// date-time sorts before every valid one.
    ZU_CORE_EXPORT friend bool operator<(const ZDateTime &a, const ZDateTime &b);

    /// Same instant, time spec and offset.
    bool isIdentical(const ZDateTime &other) const;

private:
    int64_t m_msecs = 0;
    int m_offsetSeconds = 0; ///< for OffsetFromUTC
    Zu::TimeSpec m_spec = Zu::LocalTime;
    bool m_valid = false;
};
