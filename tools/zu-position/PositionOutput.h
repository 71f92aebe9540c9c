#pragma once

#include "JsonLineWriter.h"
#include "Options.h"

#include <zu/positioning/ZPositionPluginLoader.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class GpxWriter;
class ZGeoPositionInfo;

// Standard output of the program: one line per result, text or JSON Lines,
// each written whole as it comes (one write(2), no stdio buffer), so that a
// reader sees each position at once.
// Nothing else goes there; logs and reasons go to stderr. With GPX, standard
// output is one document instead, which only positions go into.
class PositionOutput
{
public:
    // The numbers of the last JSON position line, member by member: what stays
    // from line to line (an accuracy, an altitude) is copied, not formatted.
    struct LastNumbers
    {
        JsonLineWriter::NumberMemo latitude, longitude, altitude, accuracy, speed, direction;
    };

    // `withCached`: with GPX, a cached position becomes a point too (marked as
    // such); otherwise the track holds only positions from the service.
    explicit PositionOutput(Options::Format format, bool withCached = false);
    ~PositionOutput(); // finishes a GPX document
    PositionOutput(const PositionOutput &) = delete;
    PositionOutput &operator=(const PositionOutput &) = delete;

    // Each returns false when standard output can no longer be written.
    // `cached`: the position was kept from an earlier run, not just reported.
    bool position(const ZGeoPositionInfo &info, bool cached = false) const;
    bool timeout(const std::string &reason) const;
    bool error(int code, const std::string &kind, const std::string &reason) const;
    bool supported(uint32_t methods) const;
    // `loadError`: why the plug-in's library cannot be loaded, if it cannot.
    bool plugin(const ZPositionPluginMetaData &plugin,
                const std::optional<std::string> &loadError) const;
    // Closes the GPX document as soon as the run has its answer; nothing for lines.
    bool finish() const;

    // The lines themselves; no line (nullopt) where the format has none.
    static std::string positionLine(const ZGeoPositionInfo &info, Options::Format format,
                                    bool cached = false);
    static std::optional<std::string> timeoutLine(const std::string &reason,
                                                  Options::Format format);
    static std::optional<std::string> errorLine(int code, const std::string &kind,
                                                const std::string &reason, Options::Format format);
    static std::string supportedLine(uint32_t methods, Options::Format format);
    static std::string pluginLine(const ZPositionPluginMetaData &plugin,
                                  const std::optional<std::string> &loadError,
                                  Options::Format format);

private:
    static bool write(std::optional<std::string> line);
    Options::Format m_format;
    bool m_withCached;
    std::unique_ptr<GpxWriter> m_gpx; // with Format::Gpx
    // The JSON line of every position is written here, its room kept from
    // line to line.
    mutable JsonLineWriter m_json;
    mutable LastNumbers m_numbers;
};
