/*
 * Converts between ISO text, time stamps of whole seconds and microseconds, and seconds as a
 * double, which the track code uses for its sums.
 */
#include "tracks/TrackTime.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

namespace geosim {

std::optional<Timestamp> parseIsoTime(std::string_view text)
{
    const std::string copy(text);
    // %n is not counted among the six results; it tells where the zone begins.
    int year, month, day, hour, minute, consumed = 0;
    double second = 0;
    if (std::sscanf(copy.c_str(), "%4d-%2d-%2dT%2d:%2d:%lf%n", &year, &month, &day, &hour, &minute,
                    &second, &consumed) != 6)
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second < 0 ||
        second >= 61)
        return std::nullopt;
    long offset = 0;
    const std::string zone = copy.substr(static_cast<std::size_t>(consumed));
    int zoneHours = 0, zoneMinutes = 0;
    if (!zone.empty() && zone != "Z") {
        if ((zone[0] != '+' && zone[0] != '-') ||
            std::sscanf(zone.c_str() + 1, "%2d:%2d", &zoneHours, &zoneMinutes) != 2)
            return std::nullopt;
        // The offset is taken off to reach UTC: 12:00:00+02:00 is 10:00:00Z.
        offset = (zoneHours * 3600L + zoneMinutes * 60L) * (zone[0] == '-' ? -1 : 1);
    }
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = 0;
    // timegm() reads the parts as UTC, whatever the machine's time zone. The seconds are added
    // afterwards to keep their fraction.
    const time_t base = timegm(&parts) - offset;
    // Times before 1970 are refused, as fromSeconds() casts to unsigned.
    if (base < 0)
        return std::nullopt;
    return fromSeconds(static_cast<double>(base) + second);
}

double toSeconds(const Timestamp &time)
{
    return static_cast<double>(time.seconds) + static_cast<double>(time.microseconds) / 1e6;
}

Timestamp fromSeconds(double seconds)
{
    const double whole = std::floor(seconds);
    auto micros = static_cast<uint64_t>(std::llround((seconds - whole) * 1e6));
    auto secs = static_cast<uint64_t>(whole);
    // Rounding can reach a full second: 5.9999997 gives 5 and 1000000, which is carried to 6 and
    // 0.
    if (micros >= 1000000) {
        secs += 1;
        micros -= 1000000;
    }
    return Timestamp{secs, micros};
}

} // namespace geosim
