#pragma once

#include "Options.h"

#include <zu/positioning/ZPositionPluginLoader.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class GpxWriter;
class ZGeoPositionInfo;

// Standard output of the program: one line per result, text or JSON Lines,
// flushed line by line so that a reader sees each position as it comes.
// Nothing else goes there; logs and reasons go to stderr. With GPX, standard
// output is one document instead, which only positions go into.
class PositionOutput
{
public:
    explicit PositionOutput(Options::Format format);
    ~PositionOutput(); // finishes a GPX document
    PositionOutput(const PositionOutput &) = delete;
    PositionOutput &operator=(const PositionOutput &) = delete;

    // Each returns false when standard output can no longer be written.
    bool position(const ZGeoPositionInfo &info) const;
    bool timeout() const;
    bool error(int code) const;
    bool supported(uint32_t methods) const;
    bool plugin(const ZPositionPluginMetaData &plugin) const;
    // Closes the GPX document as soon as the run has its answer; nothing for lines.
    bool finish() const;

    // The lines themselves; no line (nullopt) where the format has none.
    static std::string positionLine(const ZGeoPositionInfo &info, Options::Format format);
    static std::optional<std::string> timeoutLine(Options::Format format);
    static std::optional<std::string> errorLine(int code, Options::Format format);
    static std::string supportedLine(uint32_t methods, Options::Format format);
    static std::string pluginLine(const ZPositionPluginMetaData &plugin, Options::Format format);

private:
    static bool write(const std::optional<std::string> &line);
    Options::Format m_format;
    std::unique_ptr<GpxWriter> m_gpx; // with Format::Gpx
};
