#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tracks/TrackPoint.h"

namespace geosim {

// NMEA 0183 RMC and GGA sentences, fed line by line. Sentences of one fix
// (the same UTC time) are merged into one point; the date comes from RMC.
// A sentence with a bad or missing checksum, or one that cannot be read, is
// skipped with a warning on stderr that names its line.
class NmeaParser
{
public:
    explicit NmeaParser(std::string fileName) : m_fileName(std::move(fileName)) {}
    void feedLine(std::string_view line);
    Track finish();

private:
    struct Pending
    {
        std::string timeOfDay;
        double secondsOfDay = 0;
        std::optional<std::string> date; // ddmmyy
        TrackPoint point;
        bool hasFix = false;
    };

    bool checksumValid(std::string_view sentence) const;
    void warn(const char *what) const;
    bool readRmc(const std::vector<std::string_view> &fields);
    bool readGga(const std::vector<std::string_view> &fields);
    Pending &pendingFor(std::string_view timeOfDay);
    void flush();
    Timestamp undatedTime(double secondsOfDay);

    std::string m_fileName;
    std::size_t m_line = 0;
    std::optional<std::string> m_lastDate;
    std::optional<Pending> m_pending;
    double m_dayOffset = 0; // whole days passed, for tracks without dates crossing midnight
    std::optional<double> m_lastSecondsOfDay;
    std::optional<uint64_t> m_undatedMidnight; // the day of sentences without a date
    Track m_track;
};

} // namespace geosim
