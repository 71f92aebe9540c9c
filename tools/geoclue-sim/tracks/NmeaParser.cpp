/*
 * Turns checksummed RMC and GGA lines into track points, one for each run of sentences with the
 * same time of day. feedLine() trims and checks a line, splits it and hands the fields to
 * readRmc() or readGga(), which fill the pending point that pendingFor() gives them. A sentence
 * with another time closes that point: flush() dates it, sets its clock and appends it to the
 * track. The last point is still pending when the lines end, so finish() has to be called after
 * them; it also gives the track away.
 */
#include "tracks/NmeaParser.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "tracks/TrackTime.h"

namespace geosim {

namespace {
constexpr double knotsToMetresPerSecond = 0.514444;

std::vector<std::string_view> splitFields(std::string_view body)
{
    // Empty fields are kept, so that an index stays the field's place in the sentence: "a,,b"
    // gives "a", "" and "b". The views point into the caller's line.
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = body.find(',', start);
        fields.push_back(
            body.substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (comma == std::string_view::npos)
            return fields;
        start = comma + 1;
    }
}

std::optional<double> number(std::string_view field)
{
    // strtod would turn an empty field into 0, and a missing altitude or course into a real one.
    if (field.empty())
        return std::nullopt;
    const std::string text(field);
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The whole field has to be a number. strtod also takes "inf" and "nan", which are refused
    // here.
    if (*end != '\0' || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// "ddmm.mmmm" with hemisphere N/S (or "dddmm.mmmm" with E/W) as degrees.
std::optional<double> coordinate(std::string_view value, std::string_view hemisphere, bool latitude)
{
    const auto raw = number(value);
    if (!raw || *raw < 0 || hemisphere.size() != 1)
        return std::nullopt;
    // The minutes take the last two digits before the point: 4807.038 is 48 degrees and 7.038
    // minutes, so 48.1173.
    const double degrees = std::floor(*raw / 100);
    const double minutes = *raw - degrees * 100;
    if (minutes >= 60)
        return std::nullopt;
    double result = degrees + minutes / 60;
    const char h = hemisphere[0];
    if (latitude ? (h != 'N' && h != 'S') : (h != 'E' && h != 'W'))
        return std::nullopt;
    if (h == 'S' || h == 'W')
        result = -result;
    if (std::fabs(result) > (latitude ? 90 : 180))
        return std::nullopt;
    return result;
}

// "hhmmss[.sss]": six digits and an optional fraction; no sign, no spaces.
std::optional<double> secondsOfDay(std::string_view time)
{
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (time.size() < 6 || !std::all_of(time.begin(), time.begin() + 6, isDigit))
        return std::nullopt;
    if (time.size() > 6 && (time[6] != '.' || !std::all_of(time.begin() + 7, time.end(), isDigit)))
        return std::nullopt;
    const auto raw = number(time);
    if (!raw)
        return std::nullopt;
    const double hours = std::floor(*raw / 10000);
    const double minutes = std::floor((*raw - hours * 10000) / 100);
    const double seconds = *raw - hours * 10000 - minutes * 100;
    // Seconds from 60 up to 61 pass, for a leap second.
    if (hours > 23 || minutes > 59 || seconds >= 61)
        return std::nullopt;
    return hours * 3600 + minutes * 60 + seconds;
}

// The midnight (UTC) of `ddmmyy` in `year`'s century.
std::optional<Timestamp> midnightIn(const std::string &date, int century)
{
    // 230394 with century 19 becomes 1994-03-23T00:00:00Z. The caller has checked that there are
    // six characters to index.
    char iso[40];
    std::snprintf(iso, sizeof iso, "%02d%c%c-%c%c-%c%cT00:00:00Z", century, date[4], date[5],
                  date[2], date[3], date[0], date[1]);
    return parseIsoTime(iso);
}

// RMC gives the year in two digits; it is read as the nearest year whose
// date is not in the future, so that a recording from 1994 is not dated 2094
// (a fix from the future would be taken over every real one after it).
std::optional<Timestamp> absoluteTime(const std::string &date, double daySeconds)
{
    if (date.size() != 6)
        return std::nullopt;
    const time_t now = std::time(nullptr);
    std::tm today{};
    gmtime_r(&now, &today);
    const int century = (today.tm_year + 1900) / 100;
    auto midnight = midnightIn(date, century);
    // The day's midnight is compared, not the fix's own time, so today's date stays in this
    // century at any hour. 230394 is first read as 2094, which lies ahead, and so becomes 1994.
    if (midnight && midnight->seconds > static_cast<uint64_t>(now))
        midnight = midnightIn(date, century - 1);
    if (!midnight)
        return std::nullopt;
    return fromSeconds(toSeconds(*midnight) + daySeconds);
}
} // namespace

void NmeaParser::warn(const char *what) const
{
    std::fprintf(stderr, "zu-geoclue-sim: %s:%zu: %s, sentence skipped\n", m_fileName.c_str(),
                 m_line, what);
}

bool NmeaParser::checksumValid(std::string_view sentence) const
{
    const std::size_t star = sentence.rfind('*');
    if (star == std::string_view::npos || sentence.size() != star + 3)
        return false;
    // The sum is the XOR of the characters between '$' and '*', so "$A*41" is valid. It never
    // exceeds two hex digits, and the given ones may be in lower case.
    unsigned sum = 0;
    for (std::size_t i = 1; i < star; ++i)
        sum ^= static_cast<unsigned char>(sentence[i]);
    char expected[3];
    std::snprintf(expected, sizeof expected, "%02X", sum);
    const std::string_view given = sentence.substr(star + 1);
    return std::toupper(given[0]) == expected[0] && std::toupper(given[1]) == expected[1];
}

void NmeaParser::feedLine(std::string_view line)
{
    // Blank and skipped lines count too, so that a warning names the line's place in the file.
    ++m_line;
    // checksumValid() wants nothing after the two checksum digits, so the '\r' of a CRLF file has
    // to go first.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    if (line.empty())
        return;
    if (line[0] != '$') {
        warn("not an NMEA sentence");
        return;
    }
    if (!checksumValid(line)) {
        warn("bad checksum");
        return;
    }
    const auto fields = splitFields(line.substr(1, line.rfind('*') - 1));
    if (fields[0].size() != 5)
        return; // not a talker sentence we know
    // The first two characters are the talker: GPRMC and GNRMC are both read as RMC.
    const std::string_view type = fields[0].substr(2);
    // Checked ahead of the readers to give a bad time its own warning. Other sentence types pass
    // without one.
    if ((type == "RMC" || type == "GGA") && (fields.size() < 2 || !secondsOfDay(fields[1]))) {
        warn("bad time of day");
        return;
    }
    bool ok = true;
    if (type == "RMC")
        ok = readRmc(fields);
    else if (type == "GGA")
        ok = readGga(fields);
    if (!ok)
        warn("malformed sentence");
}

NmeaParser::Pending &NmeaParser::pendingFor(std::string_view timeOfDay)
{
    // The times are compared as text, so 120000 and 120000.00 make two points.
    if (m_pending && m_pending->timeOfDay != timeOfDay)
        flush();
    if (!m_pending) {
        m_pending = Pending{};
        m_pending->timeOfDay = std::string(timeOfDay);
        // Both readers refuse a bad time before they come here, so there is a value to take.
        m_pending->secondsOfDay = *secondsOfDay(timeOfDay);
    }
    return *m_pending;
}

bool NmeaParser::readRmc(const std::vector<std::string_view> &fields)
{
    // $--RMC,time,status,lat,N/S,lon,E/W,speed(knots),course,date,...
    if (fields.size() < 10 || !secondsOfDay(fields[1]))
        return false;
    if (fields[2] != "A")
        return true; // no fix in this sentence: nothing to replay
    const auto lat = coordinate(fields[3], fields[4], true);
    const auto lon = coordinate(fields[5], fields[6], false);
    if (!lat || !lon || fields[9].size() != 6)
        return false;
    // The pending point is touched only once the sentence has proved readable. This call must also
    // come before m_lastDate changes: it may flush a GGA point of 235959, which must not get the
    // date of an RMC at 000000.
    Pending &pending = pendingFor(fields[1]);
    pending.point.latitude = *lat;
    pending.point.longitude = *lon;
    // An empty speed field leaves the point without a speed; 10 knots become 5.14444 m/s.
    if (const auto knots = number(fields[7]))
        pending.point.speed = *knots * knotsToMetresPerSecond;
    pending.point.heading = number(fields[8]);
    pending.date = std::string(fields[9]);
    m_lastDate = pending.date;
    pending.hasFix = true;
    return true;
}

bool NmeaParser::readGga(const std::vector<std::string_view> &fields)
{
    // $--GGA,time,lat,N/S,lon,E/W,quality,satellites,hdop,altitude,M,...
    if (fields.size() < 10 || !secondsOfDay(fields[1]))
        return false;
    if (fields[6].empty() || fields[6] == "0")
        return true; // no fix
    const auto lat = coordinate(fields[2], fields[3], true);
    const auto lon = coordinate(fields[4], fields[5], false);
    if (!lat || !lon)
        return false;
    // RMC and GGA of one time may come in either order. Both write the position, and the later
    // one's stays.
    Pending &pending = pendingFor(fields[1]);
    pending.point.latitude = *lat;
    pending.point.longitude = *lon;
    pending.point.hdop = number(fields[8]);
    pending.point.altitude = number(fields[9]);
    pending.hasFix = true;
    return true;
}

// A sentence without a date (GGA alone) is dated as the real service dates
// it: today (UTC) at the sentence's time in whole seconds, or the day before
// when that lies in the future. The day is chosen by the first such sentence;
// later ones follow it across midnight.
Timestamp NmeaParser::undatedTime(double secondsOfDay)
{
    if (!m_undatedMidnight) {
        const auto now = static_cast<uint64_t>(std::time(nullptr));
        uint64_t midnight = now - now % 86400;
        // At 10:00 UTC a first sentence of 235900 lies ahead, so it is put on the day before. A
        // following 000100 gets 86400 more from m_dayOffset and falls on today.
        if (midnight + static_cast<uint64_t>(secondsOfDay) > now)
            midnight -= 86400;
        m_undatedMidnight = midnight;
    }
    return Timestamp{*m_undatedMidnight + static_cast<uint64_t>(m_dayOffset) +
                         static_cast<uint64_t>(std::floor(secondsOfDay)),
                     0};
}

void NmeaParser::flush()
{
    if (!m_pending)
        return;
    Pending pending = std::move(*m_pending);
    // Emptied at once, so that no point is added twice and pendingFor() knows to begin a new one.
    m_pending.reset();
    if (!pending.hasFix)
        return;
    // Any step back counts as midnight: 235959 followed by 000001 adds a day.
    if (m_lastSecondsOfDay && pending.secondsOfDay < *m_lastSecondsOfDay)
        m_dayOffset += 86400; // midnight passed
    m_lastSecondsOfDay = pending.secondsOfDay;
    // A GGA without an RMC of its time borrows the last RMC's date, so undatedTime() serves only
    // the points before the first date.
    const auto date = pending.date ? pending.date : m_lastDate;
    // absoluteTime() gives nothing for a date it cannot read; the clock below then falls back to
    // the day offset plus the time of day.
    pending.point.time = date ? absoluteTime(*date, pending.secondsOfDay)
                              : std::optional<Timestamp>(undatedTime(pending.secondsOfDay));
    // The pace follows the sentences' own times, fractions included.
    pending.point.clock = date && pending.point.time ? toSeconds(*pending.point.time)
                                                     : m_dayOffset + pending.secondsOfDay;
    m_track.push_back(pending.point);
}

Track NmeaParser::finish()
{
    flush();
    return std::move(m_track);
}

} // namespace geosim
