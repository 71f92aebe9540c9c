#pragma once

#include <string>

#include "TrackPoint.h"

namespace geosim {

// Reads a track file: GPX (XML, trkpt with lat/lon, ele, time) or NMEA 0183
// (RMC and GGA sentences, checksums checked). The format is told by the
// content. Sentences that are broken are skipped with a warning on stderr.
class TrackReader
{
public:
    // The track, or an empty track with `error` set when the file cannot be
    // read or holds no fix.
    static Track read(const std::string &fileName, std::string &error);

private:
    static Track readGpx(const std::string &fileName, std::string &error);
    static Track readNmea(const std::string &fileName, std::string &error);
};

} // namespace geosim
