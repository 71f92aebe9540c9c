/*
 * Loads a track file into memory, picks a parser by the first character that is not white space,
 * and gives each point its offset from the start of the track. read() leads: readContent() fills
 * the buffer within the size limit, GpxParser or readNmea() makes the points, and assignOffsets()
 * runs last because it needs the whole track. A failure is told by an empty track together with
 * `error`.
 */
#include "tracks/TrackReader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "tracks/GpxParser.h"
#include "tracks/NmeaParser.h"
#include "tracks/TrackTime.h"

namespace geosim {

namespace {
void assignOffsets(Track &track)
{
    // The pace comes from the points' times; points without one are a second apart.
    for (std::size_t i = 1; i < track.size(); ++i) {
        // Offsets add up from the first point's 0, and a clock that runs back counts as no wait,
        // so they never fall: clocks 10, 12, 11, 15 give offsets 0, 2, 2, 6.
        const auto &previous = track[i - 1];
        double gap = 1.0;
        if (previous.clock && track[i].clock)
            gap = std::max(0.0, *track[i].clock - *previous.clock);
        track[i].offsetSeconds = previous.offsetSeconds + gap;
    }
}

std::string tooLarge(const std::string &fileName)
{
    return fileName + " is larger than " + std::to_string(TrackReader::largestFile >> 20) +
           " MiB, more than a track can be";
}

// Closes the descriptor on every way out.
struct FileDescriptor
{
    int fd;
    ~FileDescriptor()
    {
        if (fd >= 0)
            close(fd);
    }
};
} // namespace

bool TrackReader::readContent(const std::string &fileName, std::string &content, std::string &error)
{
    // Non-blocking, so that opening a FIFO without a writer does not wait;
    // such a file is refused below anyway.
    FileDescriptor file{open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    struct stat status = {};
    // fstat() is not called after a failed open(), so errno still tells why the open failed.
    if (file.fd < 0 || fstat(file.fd, &status) < 0) {
        error = "cannot read " + fileName + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        error = "cannot read " + fileName + ": not a regular file";
        return false;
    }
    // Refused by its stated size before any memory is taken for it.
    if (static_cast<uint64_t>(status.st_size) > largestFile) {
        error = tooLarge(fileName);
        return false;
    }
    content.resize(static_cast<std::size_t>(status.st_size));
    // The stated size is only a first guess, and the file is read until read() returns 0. A
    // 10-byte file fills its buffer, which then grows to 4096 so that the next read has room to
    // find the end.
    std::size_t used = 0;
    while (true) {
        // One byte more than the limit tells a file that grew past it.
        if (used == content.size())
            content.resize(std::min(largestFile + 1, std::max<std::size_t>(4096, used * 2)));
        const ssize_t n = ::read(file.fd, content.data() + used, content.size() - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = "cannot read " + fileName + ": " + std::strerror(errno);
            return false;
        }
        if (n == 0)
            break;
        used += static_cast<std::size_t>(n);
        if (used > largestFile) {
            error = tooLarge(fileName);
            return false;
        }
    }
    // Cuts off the unused room, which the parsers would otherwise take for content.
    content.resize(used);
    return true;
}

Track TrackReader::read(const std::string &fileName, std::string &error)
{
    std::string content;
    if (!readContent(fileName, content, error))
        return {};
    const auto first = std::find_if_not(content.begin(), content.end(), [](char c) {
        return std::isspace(static_cast<unsigned char>(c));
    });
    // Only XML begins with '<', as NMEA sentences begin with '$'. The GPX parser changes
    // `content`, which is not used again after this.
    Track track = first != content.end() && *first == '<'
                      ? GpxParser::parse(content, fileName, error)
                      : readNmea(fileName, content);
    // An error that the parser has set is kept, as it says more than this one.
    if (track.empty() && error.empty())
        error = fileName + " holds no fix";
    if (!track.empty())
        assignOffsets(track);
    return track;
}

Track TrackReader::readNmea(const std::string &fileName, const std::string &content)
{
    NmeaParser parser(fileName);
    std::string_view rest(content);
    while (!rest.empty()) {
        // A last line without a newline is fed as well: substr() with npos takes all that is left.
        const std::size_t end = rest.find('\n');
        parser.feedLine(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return parser.finish();
}

} // namespace geosim
