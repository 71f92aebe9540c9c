#include "PositionOutput.h"

#include "GpxWriter.h"
#include "JsonLineWriter.h"
#include "TerminalText.h"

#include <zu/core/ZDateTime.h>
#include <zu/positioning/ZGeoPositionInfo.h>
#include <zu/positioning/ZGeoPositionInfoSource.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

// Never throws: text that is not UTF-8 is replaced, not refused.
std::string dumped(const Json &line)
{
    return line.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Fixed decimals for everyday magnitudes; exponent form beyond them, where a
// fixed form would run to hundreds of digits (-1e308 as an altitude, say).
std::string decimal(double value, int decimals)
{
    constexpr double everydayLimit = 1e9;
    char text[64];
    const char *format =
        std::fabs(value) < everydayLimit || !std::isfinite(value) ? "%.*f" : "%.*e";
    std::snprintf(text, sizeof text, format, decimals, value);
    return text;
}

struct AttributeText
{
    ZGeoPositionInfo::Attribute attribute;
    const char *textLabel;
    const char *textUnit;
};

// The JSON line names them in the same order (addPosition).
const AttributeText attributeTexts[] = {
    {ZGeoPositionInfo::HorizontalAccuracy, "acc", "m"},
    {ZGeoPositionInfo::GroundSpeed, "speed", "m/s"},
    {ZGeoPositionInfo::Direction, "dir", "\u00b0"},
};

// A position kept from an earlier run is marked by one last word.
constexpr const char *cachedWord = "cached";

std::string textPosition(const ZGeoPositionInfo &info, bool cached)
{
    const ZGeoCoordinate &coordinate = info.coordinate();
    std::string line = info.timestamp().toIsoString().toStdString() + " " +
                       decimal(coordinate.latitude(), 6) + " " + decimal(coordinate.longitude(), 6);
    if (coordinate.hasAltitude())
        line += " alt " + decimal(coordinate.altitude(), 1) + " m";
    for (const AttributeText &text : attributeTexts) {
        if (!info.hasAttribute(text.attribute))
            continue;
        // Degrees follow the number directly, other units after a space.
        const std::string unit = text.attribute == ZGeoPositionInfo::Direction
                                     ? text.textUnit
                                     : std::string(" ") + text.textUnit;
        line += std::string(" ") + text.textLabel + " " +
                decimal(info.attribute(text.attribute), 1) + unit;
    }
    if (cached)
        line += std::string(" ") + cachedWord;
    return line;
}

// The line of every position goes through the direct writer; it is the one
// line that is written many times a second. Its names are literals, so that
// each is copied in a few moves.
void addPosition(JsonLineWriter &line, const ZGeoPositionInfo &info, bool cached,
                 PositionOutput::LastNumbers &last)
{
    const ZGeoCoordinate &coordinate = info.coordinate();
    // The date is written into a buffer of its own: no string is made for it.
    char date[ZDateTime::IsoStringCapacity];
    const std::size_t dateLength = info.timestamp().writeIsoString(date);
    // Both texts are the program's own ASCII: nothing in them to escape.
    line.addPlain("type", "position")
        .addPlain("timestamp", std::string_view(date, dateLength))
        .add("latitude", coordinate.latitude(), last.latitude)
        .add("longitude", coordinate.longitude(), last.longitude);
    if (coordinate.hasAltitude())
        line.add("altitude", coordinate.altitude(), last.altitude);
    // In the order of attributeTexts, as the text line has them.
    if (info.hasAttribute(ZGeoPositionInfo::HorizontalAccuracy))
        line.add("horizontal_accuracy", info.attribute(ZGeoPositionInfo::HorizontalAccuracy),
                 last.accuracy);
    if (info.hasAttribute(ZGeoPositionInfo::GroundSpeed))
        line.add("ground_speed", info.attribute(ZGeoPositionInfo::GroundSpeed), last.speed);
    if (info.hasAttribute(ZGeoPositionInfo::Direction))
        line.add("direction", info.attribute(ZGeoPositionInfo::Direction), last.direction);
    // Only when true: the lines of positions from the service stay as they were.
    if (cached)
        line.addTrue("cached");
}

std::string jsonPosition(const ZGeoPositionInfo &info, bool cached)
{
    JsonLineWriter line;
    PositionOutput::LastNumbers last;
    addPosition(line, info, cached, last);
    return line.take();
}

// All of `bytes` to standard output with write(2), in one call unless the
// descriptor takes less (a pipe that is nearly full, a signal that cuts the
// write short). The lines bypass stdio: nothing else writes lines there, and
// the stream's buffer and flush cost a position line more than its write.
bool writeAll(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false; // EPIPE (SIGPIPE is ignored), a full disk, a closed descriptor
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::vector<std::string> methodNames(uint32_t methods)
{
    std::vector<std::string> names;
    if (methods & ZGeoPositionInfoSource::SatellitePositioningMethods)
        names.emplace_back("satellite");
    if (methods & ZGeoPositionInfoSource::NonSatellitePositioningMethods)
        names.emplace_back("non-satellite");
    return names;
}

} // namespace

std::string PositionOutput::positionLine(const ZGeoPositionInfo &info, Options::Format format,
                                         bool cached)
{
    return format == Options::Format::Json ? jsonPosition(info, cached)
                                           : textPosition(info, cached);
}

std::optional<std::string> PositionOutput::timeoutLine(const std::string &reason,
                                                       Options::Format format)
{
    if (format != Options::Format::Json)
        return std::nullopt;
    return dumped(Json{{"type", "timeout"}, {"reason", TerminalText::escaped(reason)}});
}

std::optional<std::string> PositionOutput::errorLine(int code, const std::string &kind,
                                                     const std::string &reason,
                                                     Options::Format format)
{
    if (format != Options::Format::Json)
        return std::nullopt;
    return dumped(Json{{"type", "error"},
                       {"code", code},
                       {"kind", kind},
                       {"reason", TerminalText::escaped(reason)}});
}

std::string PositionOutput::supportedLine(uint32_t methods, Options::Format format)
{
    const std::vector<std::string> names = methodNames(methods);
    if (format == Options::Format::Json)
        return dumped(Json{{"type", "supported"}, {"methods", names}});
    if (names.empty())
        return "none";
    std::string line;
    for (const std::string &name : names)
        line += (line.empty() ? "" : " ") + name;
    return line;
}

std::string PositionOutput::pluginLine(const ZPositionPluginMetaData &plugin,
                                       const std::optional<std::string> &loadError,
                                       Options::Format format)
{
    if (format == Options::Format::Json) {
        std::vector<std::string> keys;
        for (const ZString &key : plugin.keys)
            keys.push_back(key.toStdString());
        Json line{{"type", "plugin"},
                  {"provider", plugin.provider.toStdString()},
                  {"priority", plugin.priority},
                  {"path", plugin.path.toStdString()},
                  {"keys", keys},
                  {"loadable", !loadError}};
        if (loadError)
            line["load_error"] = TerminalText::escaped(*loadError);
        return dumped(line);
    }
    std::string line = plugin.provider.toStdString() + " priority " +
                       std::to_string(plugin.priority) + " " +
                       TerminalText::escaped(plugin.path.toStdString());
    // Last on the line, so that the path stays the third field.
    if (loadError)
        line += " (cannot be loaded: " + TerminalText::escaped(*loadError) + ")";
    return line;
}

PositionOutput::PositionOutput(Options::Format format, bool withCached)
    : m_format(format), m_withCached(withCached)
{
    if (format == Options::Format::Gpx)
        m_gpx = std::make_unique<GpxWriter>(stdout);
}

PositionOutput::~PositionOutput() = default;

bool PositionOutput::position(const ZGeoPositionInfo &info, bool cached) const
{
    if (m_gpx) {
        // A track is where one went: an old position is no part of it unless asked.
        if (cached && !m_withCached)
            return true;
        return m_gpx->point(info, cached);
    }
    if (m_format == Options::Format::Json) {
        addPosition(m_json, info, cached, m_numbers);
        return writeAll(m_json.takeLine());
    }
    return write(textPosition(info, cached));
}

bool PositionOutput::finish() const
{
    return !m_gpx || m_gpx->finish();
}

bool PositionOutput::timeout(const std::string &reason) const
{
    return write(timeoutLine(reason, m_format));
}

bool PositionOutput::error(int code, const std::string &kind, const std::string &reason) const
{
    return write(errorLine(code, kind, reason, m_format));
}

bool PositionOutput::supported(uint32_t methods) const
{
    return write(supportedLine(methods, m_format));
}

bool PositionOutput::plugin(const ZPositionPluginMetaData &plugin,
                            const std::optional<std::string> &loadError) const
{
    return write(pluginLine(plugin, loadError, m_format));
}

bool PositionOutput::write(std::optional<std::string> line)
{
    if (!line)
        return true;
    // The line and its end in one write.
    line->push_back('\n');
    return writeAll(*line);
}
