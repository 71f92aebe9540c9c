/*
 * Reads the track points of a GPX file by two independent routes, so that tests can judge a
 * recording with readers other than the program that wrote it. One route runs gpsbabel as a child
 * process and parses the CSV it prints; the other queries the document with pugixml's XPath and
 * alone fills speed, course and accuracy. Both return a GpxReading whose ok is set only after the
 * last point. ISO times are rewritten to gpsbabel's form and parsed by the same function as the
 * CSV times, so values from both routes and from the tests compare directly.
 */
#include "GpxReading.h"

#include <support/ChildProgram.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace zutest {

namespace {

// A fixed path, not a search of PATH: the availability check and the run use the same file and
// cannot disagree.
constexpr const char *gpsbabel = "/usr/bin/gpsbabel";
constexpr const char *extensionNamespace = "https://zuframework.io/xmlns/gpx/position/1";

// Splits at every comma and knows no quoting. Empty fields are kept, so that "a,,b" gives three
// fields and the columns stay aligned with the header.
std::vector<std::string> splitCsv(std::string line)
{
    if (!line.empty() && line.back() == '\r') // gpsbabel ends its lines with CR LF
        line.pop_back();
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, ','))
        fields.push_back(field);
    // getline yields nothing after a final comma, so "a,b," would give two fields; this adds the
    // empty third.
    if (!line.empty() && line.back() == ',')
        fields.emplace_back();
    return fields;
}

// gpsbabel's unicsv date and time: "2024/05/18" and "09:30:00" or "09:30:00.123".
std::optional<int64_t> csvTimeMs(const std::string &date, const std::string &time)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double second = 0;
    // Seconds are read as a double to keep the fraction. Text after them, such as the Z of an ISO
    // time, is ignored.
    if (std::sscanf(date.c_str(), "%d/%d/%d", &year, &month, &day) != 3 ||
        std::sscanf(time.c_str(), "%d:%d:%lf", &hour, &minute, &second) != 3)
        return std::nullopt;
    std::tm parts{};
    // tm counts years from 1900 and months from 0: 2024/05 becomes 124 and 4.
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    // timegm takes the parts as UTC whatever the local time zone. 2024/05/18 09:30:00.125 gives
    // 1716024600 * 1000 + 125; rounding keeps a product just below a whole number from losing a
    // millisecond.
    return int64_t{timegm(&parts)} * 1000 + std::llround(second * 1000);
}

// Nothing for an unknown column (-1), a row that is too short or an empty field. strtod would turn
// empty text into 0, and a missing elevation would look like sea level.
std::optional<double> csvNumber(const std::vector<std::string> &fields, std::ptrdiff_t column)
{
    if (column < 0 || static_cast<std::size_t>(column) >= fields.size() ||
        fields[static_cast<std::size_t>(column)].empty())
        return std::nullopt;
    return std::strtod(fields[static_cast<std::size_t>(column)].c_str(), nullptr);
}

std::ptrdiff_t columnOf(const std::vector<std::string> &header, const std::string &name)
{
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (header[i] == name)
            return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
}

// The header decides where each value stands, so the order of the columns does not matter. A
// header without rows, or empty text, is a good reading with no points.
GpxReading parseCsv(const std::string &csv)
{
    GpxReading reading;
    std::stringstream lines(csv);
    std::string line;
    std::getline(lines, line);
    const std::vector<std::string> header = splitCsv(line);
    const auto latitude = columnOf(header, "Latitude");
    const auto longitude = columnOf(header, "Longitude");
    const auto altitude = columnOf(header, "Altitude");
    const auto date = columnOf(header, "Date");
    const auto time = columnOf(header, "Time");
    while (std::getline(lines, line)) {
        const std::vector<std::string> fields = splitCsv(line);
        GpxPoint point;
        // A missing coordinate becomes NaN, which fails every tolerance check instead of passing
        // as 0 degrees.
        point.latitude = csvNumber(fields, latitude).value_or(NAN);
        point.longitude = csvNumber(fields, longitude).value_or(NAN);
        point.elevation = csvNumber(fields, altitude);
        if (date >= 0 && time >= 0 && static_cast<std::size_t>(time) < fields.size())
            point.timeMs = csvTimeMs(fields[static_cast<std::size_t>(date)],
                                     fields[static_cast<std::size_t>(time)]);
        reading.points.push_back(point);
    }
    reading.ok = true;
    return reading;
}

std::optional<double> xpathNumber(const pugi::xml_node &point, const char *field)
{
    // Matching by local name and namespace makes the prefix irrelevant and passes over a fix
    // element of another extension. The field goes into the query as it is, so it must be a plain
    // element name.
    const std::string query =
        std::string("*[local-name()='extensions']/*[local-name()='fix' and namespace-uri()='") +
        extensionNamespace + "']/*[local-name()='" + field + "']";
    const pugi::xpath_node found = point.select_node(query.c_str());
    if (!found)
        return std::nullopt;
    return found.node().text().as_double();
}

} // namespace

bool gpsbabelAvailable()
{
    return access(gpsbabel, X_OK) == 0;
}

GpxReading readWithGpsbabel(const std::string &fileName)
{
    // Tracks (-t) as CSV with a header line; times in UTC.
    const ProgramResult result = runProgram(
        gpsbabel, {"-t", "-i", "gpx", "-f", fileName, "-o", "unicsv,utc=0", "-F", "-"}, {}, 20000);
    // On refusal only the error text is kept; rows printed before it are dropped.
    if (result.exitStatus != 0) {
        GpxReading refused;
        refused.error = result.err;
        return refused;
    }
    return parseCsv(result.out);
}

GpxReading readWithXmlParser(const std::string &fileName)
{
    GpxReading reading;
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_file(fileName.c_str());
    if (!parsed) {
        reading.error = parsed.description();
        return reading;
    }
    // local-name() finds the points whether GPX is the default namespace or has a prefix.
    for (const pugi::xpath_node &found : document.select_nodes("//*[local-name()='trkpt']")) {
        const pugi::xml_node node = found.node();
        GpxPoint point;
        point.latitude = node.attribute("lat").as_double(NAN);
        point.longitude = node.attribute("lon").as_double(NAN);
        if (const pugi::xpath_node ele = node.select_node("*[local-name()='ele']"))
            point.elevation = ele.node().text().as_double();
        if (const pugi::xpath_node time = node.select_node("*[local-name()='time']"))
            point.timeMs = utcMs(time.node().text().get());
        point.speed = xpathNumber(found.node(), "speed");
        point.course = xpathNumber(found.node(), "course");
        point.accuracy = xpathNumber(found.node(), "accuracy");
        reading.points.push_back(point);
    }
    reading.ok = true;
    return reading;
}

std::string writeTestFile(const std::string &name, const std::string &text)
{
    const char *dataHome = std::getenv("XDG_DATA_HOME");
    const std::string fileName = std::string(dataHome ? dataHome : "/tmp") + "/" + name;
    // The temporary stream is closed at the end of this statement, so another program can read the
    // whole file as soon as the name is returned. An existing file of that name is replaced.
    std::ofstream(fileName) << text;
    return fileName;
}

// "2024-05-18T09:30:00.125Z" is split into "2024/05/18" and "09:30:00.125Z". The result is -1 when
// either part does not parse; text shorter than 11 characters makes substr throw.
int64_t utcMs(const std::string &isoTime)
{
    std::string date = isoTime.substr(0, 10);
    std::replace(date.begin(), date.end(), '-', '/');
    return csvTimeMs(date, isoTime.substr(11)).value_or(-1);
}

} // namespace zutest
