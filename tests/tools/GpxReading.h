#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zutest {

// One track point as a reader outside the project sees it.
struct GpxPoint
{
    double latitude = 0;
    double longitude = 0;
    std::optional<double> elevation;
    std::optional<int64_t> timeMs; // since the epoch
    // zu-position's extension; read only by readWithXmlParser.
    std::optional<double> speed;
    std::optional<double> course;
    std::optional<double> accuracy;
};

struct GpxReading
{
    bool ok = false;
    std::string error; // what the reader said when it refused the file
    std::vector<GpxPoint> points;
};

// gpsbabel, when it is installed; tests that need it skip without it.
bool gpsbabelAvailable();
// The file's track points as gpsbabel reads them (coordinates to 6 decimals,
// elevation to 1, time to the millisecond). Not ok for a file that gpsbabel
// refuses, such as a document cut short.
GpxReading readWithGpsbabel(const std::string &fileName);
// Every field of each track point as written, read with an XML parser
// (pugixml's XPath); the extension only from its own namespace.
GpxReading readWithXmlParser(const std::string &fileName);

// Writes `text` to a file in the test's own home; returns its name.
std::string writeTestFile(const std::string &name, const std::string &text);

// Milliseconds since the epoch of "YYYY-MM-DDTHH:MM:SS[.mmm]Z".
int64_t utcMs(const std::string &isoTime);

} // namespace zutest
