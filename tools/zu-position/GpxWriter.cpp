/*
 * Builds GPX text from positions and streams it to a file handle. The static functions only
 * compose text, while point and finish send it through write and use two flags to put the head
 * before the first point and the tail at the end once. The destructor calls finish, so the stream
 * must still be open then; it is not closed here.
 */
#include "GpxWriter.h"

#include <zu/positioning/ZGeoPositionInfo.h>

#include <charconv>
#include <cmath>
#include <optional>

namespace {

// The shortest decimal text that reads back as the same double, without an
// exponent (GPX's numbers are xsd:decimal); nothing for NaN and infinities,
// which that type cannot hold.
std::optional<std::string> decimal(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    // Tiny values need the most room: 5e-324 in fixed notation is "0." and 324 digits, 326
    // characters in all.
    char text[400]; // enough for every finite double in fixed notation
    const std::to_chars_result result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    return std::string(text, result.ptr);
}

// The value goes in unescaped. Callers pass numbers, a time stamp or a fixed word; free text would
// need XML escaping first.
std::string element(const char *name, const std::string &value)
{
    return std::string("<") + name + ">" + value + "</" + name + ">";
}

struct ExtensionField
{
    ZGeoPositionInfo::Attribute attribute;
    const char *element;
};

const ExtensionField extensionFields[] = {
    {ZGeoPositionInfo::GroundSpeed, "zupos:speed"},
    {ZGeoPositionInfo::Direction, "zupos:course"},
    {ZGeoPositionInfo::HorizontalAccuracy, "zupos:accuracy"},
};

std::string extensions(const ZGeoPositionInfo &info)
{
    std::string fields;
    for (const ExtensionField &field : extensionFields) {
        if (!info.hasAttribute(field.attribute))
            continue;
        if (const auto value = decimal(info.attribute(field.attribute)))
            fields += element(field.element, *value);
    }
    // Without this, a position that has none of the fields, or only non-finite ones, would carry
    // an empty wrapper.
    if (fields.empty())
        return {};
    return "<extensions><zupos:fix>" + fields + "</zupos:fix></extensions>";
}

} // namespace

GpxWriter::~GpxWriter()
{
    finish();
}

std::string GpxWriter::head()
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<gpx version=\"1.1\" creator=\"zu-position " ZU_POSITION_VERSION "\"\n"
                       "     xmlns=\"http://www.topografix.com/GPX/1/1\"\n"
                       "     xmlns:zupos=\"") +
           namespaceUri + "\">\n <trk>\n  <trkseg>\n";
}

std::string GpxWriter::pointElement(const ZGeoPositionInfo &info, bool cached)
{
    const ZGeoCoordinate &coordinate = info.coordinate();
    // GPX has no form for a point off the globe (or without numbers).
    if (!coordinate.isValid())
        return {};
    // Both dereferences rely on the validity check above, because decimal gives nothing for a
    // number that is not finite.
    std::string text = "   <trkpt lat=\"" + *decimal(coordinate.latitude()) + "\" lon=\"" +
                       *decimal(coordinate.longitude()) + "\">";
    if (coordinate.hasAltitude()) {
        if (const auto altitude = decimal(coordinate.altitude()))
            text += element("ele", *altitude);
    }
    if (info.timestamp().isValid())
        text += element("time", info.timestamp().toUTC().toIsoString().toStdString());
    if (cached)
        text += element("type", "cached"); // GPX's own element, in its place after <time>
    // The GPX schema fixes the order of a point's children, and the extensions come last.
    return text + extensions(info) + "</trkpt>\n";
}

std::string GpxWriter::tail()
{
    return "  </trkseg>\n </trk>\n</gpx>\n";
}

bool GpxWriter::point(const ZGeoPositionInfo &info, bool cached)
{
    if (m_finished)
        return false;
    if (!m_started) {
        m_started = true;
        if (!write(head()))
            return false;
    }
    const std::string text = pointElement(info, cached);
    // A position without a GPX form counts as success, since false is kept for output that cannot
    // be written.
    return text.empty() || write(text);
}

bool GpxWriter::finish()
{
    if (m_finished)
        return true;
    // Set before writing, so that the destructor does not add a second tail after an explicit
    // call.
    m_finished = true;
    const std::string text = m_started ? tail() : head() + tail();
    m_started = true;
    return write(text);
}

bool GpxWriter::write(const std::string &text)
{
    return std::fwrite(text.data(), 1, text.size(), m_out) == text.size() &&
           std::fflush(m_out) == 0;
}
