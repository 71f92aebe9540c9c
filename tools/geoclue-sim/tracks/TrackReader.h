#pragma once

#include <cstddef>
#include <string>

#include "tracks/TrackPoint.h"

namespace geosim {

// Reads a track file: GPX (XML: track, route or waypoint points with lat/lon,
// ele, time, speed, course) or NMEA 0183 (RMC and GGA sentences, checksums
// checked). The format is told by the content. Sentences that are broken are
// skipped with a warning on stderr. Only a regular file of at most
// `largestFile` bytes is read: a device or a FIFO would never end or hold the
// start for ever.
class TrackReader
{
public:
    // Reading a GPX file takes about eight times its size (the file, its XML
    // nodes and the points): 64 MiB, a week of points once a second, is read
    // within about 500 MB.
    static constexpr std::size_t largestFile = std::size_t{64} << 20;

    // The track, or an empty track with `error` set when the file cannot be
    // read or holds no fix.
    static Track read(const std::string &fileName, std::string &error);

private:
    static bool readContent(const std::string &fileName, std::string &content, std::string &error);
    static Track readNmea(const std::string &fileName, const std::string &content);
};

} // namespace geosim
