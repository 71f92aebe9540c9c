/*
 * Turns a track file into points that each carry an offset for the replay. The first character
 * that isn't white space picks the GPX or the NMEA parser, which is given the file name and not
 * the open stream; a second pass then spaces the points out.
 */
#include "TrackReader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "GpxParser.h"
#include "NmeaParser.h"
#include "TrackTime.h"

namespace geosim {

namespace {
// Offsets are a running sum of the gaps. A clock that steps back counts as a gap of 0, so offsets
// don't decrease: clocks 10, 12, 11, 13 add 2, 0 and 2.
void assignOffsets(Track &track)
{
    // The pace comes from the points' times; points without one are a second apart.
    for (std::size_t i = 1; i < track.size(); ++i) {
        const auto &previous = track[i - 1];
        double gap = 1.0;
        if (previous.clock && track[i].clock)
            gap = std::max(0.0, *track[i].clock - *previous.clock);
        track[i].offsetSeconds = previous.offsetSeconds + gap;
    }
}
} // namespace

Track TrackReader::read(const std::string &fileName, std::string &error)
{
    std::ifstream file(fileName);
    if (!file) {
        error = "cannot read " + fileName + ": " + std::strerror(errno);
        return {};
    }
    char first = 0;
    while (file.get(first) && std::isspace(static_cast<unsigned char>(first))) {
    }
    file.close();
    Track track = first == '<' ? readGpx(fileName, error) : readNmea(fileName, error);
    // A message from the parser is kept, as it says more than this one.
    if (track.empty() && error.empty())
        error = fileName + " holds no fix";
    if (!track.empty())
        assignOffsets(track);
    return track;
}

Track TrackReader::readGpx(const std::string &fileName, std::string &error)
{
    return GpxParser::parseFile(fileName, error);
}

Track TrackReader::readNmea(const std::string &fileName, std::string &error)
{
    std::ifstream file(fileName);
    NmeaParser parser(fileName);
    std::string line;
    while (std::getline(file, line))
        parser.feedLine(line);
    if (file.bad()) {
        error = "cannot read " + fileName + ": " + std::strerror(errno);
        return {};
    }
    return parser.finish();
}

} // namespace geosim
