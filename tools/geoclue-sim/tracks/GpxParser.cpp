#include "tracks/GpxParser.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pugixml.hpp>

#include "tracks/TrackTime.h"

namespace geosim {

namespace {
std::optional<double> number(const char *text)
{
    if (!text || !*text)
        return std::nullopt;
    char *end = nullptr;
    const double value = std::strtod(text, &end);
    while (*end == ' ' || *end == '\n' || *end == '\t' || *end == '\r')
        ++end;
    if (*end != '\0' || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Element names without a namespace prefix ("gpx:trkpt" reads as "trkpt").
bool named(const pugi::xml_node &node, const char *name)
{
    const char *full = node.name();
    const char *colon = std::strrchr(full, ':');
    return std::strcmp(colon ? colon + 1 : full, name) == 0;
}

pugi::xml_node child(const pugi::xml_node &node, const char *name)
{
    for (pugi::xml_node c : node.children()) {
        if (named(c, name))
            return c;
    }
    return {};
}

// The namespace URI of an element: its prefix (or the default namespace)
// looked up in the xmlns attributes of the element and its ancestors.
std::string namespaceOf(const pugi::xml_node &node)
{
    const char *full = node.name();
    const char *colon = std::strchr(full, ':');
    const std::string attribute =
        colon ? "xmlns:" + std::string(full, static_cast<std::size_t>(colon - full)) : "xmlns";
    for (pugi::xml_node n = node; n; n = n.parent()) {
        if (const pugi::xml_attribute declared = n.attribute(attribute.c_str()))
            return declared.value();
    }
    return {};
}

// zu-position's extension of a trkpt: speed, course and accuracy, which GPX
// 1.1 has no elements for. Only the extension's own namespace counts: other
// extensions have elements of the same names with other meanings.
pugi::xml_node positionExtension(const pugi::xml_node &point)
{
    for (pugi::xml_node fix : child(point, "extensions").children()) {
        if (named(fix, "fix") && namespaceOf(fix) == positionExtensionNamespace)
            return fix;
    }
    return {};
}

// `value` of the child `name` of `node`, where it has a valid one.
void readNumber(const pugi::xml_node &node, const char *name, std::optional<double> &value)
{
    if (const auto read = number(child(node, name).text().get()))
        value = read;
}

void readExtension(const pugi::xml_node &point, TrackPoint &into)
{
    const pugi::xml_node fix = positionExtension(point);
    if (!fix)
        return;
    readNumber(fix, "speed", into.speed);
    readNumber(fix, "course", into.heading);
    readNumber(fix, "accuracy", into.accuracy);
}

std::optional<TrackPoint> readPoint(const pugi::xml_node &node)
{
    const auto lat = number(node.attribute("lat").value());
    const auto lon = number(node.attribute("lon").value());
    if (!lat || !lon || std::fabs(*lat) > 90 || std::fabs(*lon) > 180)
        return std::nullopt;
    TrackPoint point;
    point.latitude = *lat;
    point.longitude = *lon;
    point.altitude = number(child(node, "ele").text().get());
    point.hdop = number(child(node, "hdop").text().get());
    // GPX 1.0 has speed (m/s) and course (degrees) elements, as gpsbabel
    // writes them; zu-position's extension says the same in GPX 1.1.
    readNumber(node, "speed", point.speed);
    readNumber(node, "course", point.heading);
    readExtension(node, point);
    if (const pugi::xml_node time = child(node, "time"))
        point.time = parseIsoTime(time.text().get());
    if (point.time)
        point.clock = toSeconds(*point.time);
    return point;
}

// The points of one kind (trkpt, rtept or wpt) in document order.
class PointCollector : public pugi::xml_tree_walker
{
public:
    PointCollector(const std::string &fileName, const char *kind)
        : m_fileName(fileName), m_kind(kind)
    {}
    bool for_each(pugi::xml_node &node) override
    {
        if (node.type() != pugi::node_element || !named(node, m_kind))
            return true;
        if (auto point = readPoint(node))
            track.push_back(*point);
        else
            std::fprintf(stderr, "zu-geoclue-sim: %s: a %s without valid lat/lon, skipped\n",
                         m_fileName.c_str(), m_kind);
        return true;
    }
    Track track;

private:
    const std::string &m_fileName;
    const char *m_kind;
};
} // namespace

Track GpxParser::parse(std::string &content, const std::string &name, std::string &error)
{
    pugi::xml_document document;
    // Parsed in place: a copy of the file would add its size once more to
    // the document's nodes.
    const pugi::xml_parse_result result =
        document.load_buffer_inplace(content.data(), content.size());
    if (!result) {
        error = name + ": not a readable GPX file: " + result.description() + " at byte " +
                std::to_string(result.offset);
        return {};
    }
    for (const char *kind : {"trkpt", "rtept", "wpt"}) {
        PointCollector collector(name, kind);
        document.traverse(collector);
        if (!collector.track.empty())
            return std::move(collector.track);
    }
    return {};
}

} // namespace geosim
