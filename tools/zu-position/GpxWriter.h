#pragma once

#include <cstdio>
#include <string>

class ZGeoPositionInfo;

// Positions as one GPX 1.1 document: a track with one segment and a point per
// position. Each point is flushed as it is written, so that a reader that
// follows the output sees it at once; `finish` closes the document, so that
// the output is a complete file however the run ends.
//
// What GPX 1.1 has no element for travels in an extension of our own,
// namespace `namespaceUri`, inside the point's <extensions>:
//
//   <zupos:fix>
//     <zupos:speed>1.4</zupos:speed>        ground speed, m/s
//     <zupos:course>90</zupos:course>       direction of travel, degrees clockwise from true north
//     <zupos:accuracy>5</zupos:accuracy>    horizontal accuracy, metres
//   </zupos:fix>
//
// Each child is there only when the position has that value. Numbers are
// written in their shortest decimal form that reads back as the same double. A
// position whose coordinate is not valid has no GPX form and is left out. A
// position kept from an earlier run (written only when asked for) carries
// <type>cached</type>.
class GpxWriter
{
public:
    static constexpr const char *namespaceUri = "https://zuframework.io/xmlns/gpx/position/1";

    explicit GpxWriter(std::FILE *out) : m_out(out) {}
    ~GpxWriter(); // finishes the document if that has not been done
    GpxWriter(const GpxWriter &) = delete;
    GpxWriter &operator=(const GpxWriter &) = delete;

    // Each returns false when the output can no longer be written.
    bool point(const ZGeoPositionInfo &info, bool cached = false);
    // Closes the document (writing its head first when no point came); once.
    bool finish();

    // The parts of the document.
    static std::string head();
    // Empty: no GPX form.
    static std::string pointElement(const ZGeoPositionInfo &info, bool cached = false);
    static std::string tail();

private:
    bool write(const std::string &text);

    std::FILE *m_out;
    bool m_started = false;
    bool m_finished = false;
};
