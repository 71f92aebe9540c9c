#pragma once

/// \file
/// Finds position plug-ins next to the framework and in ZU_PLUGIN_PATH, reads
/// their metadata and loads the one asked for; loaded libraries stay loaded.
/// Thread: the one that uses the positioning module.

#include <zu/core/ZExport.h>
#include <zu/core/ZString.h>
#include <zu/core/ZVersion.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class ZObject;
class ZGeoPositionInfoSource;

/// What a position plug-in's metadata block says about it.
struct ZU_POSITIONING_EXPORT ZPositionPluginMetaData
{
    /// The library file.
    ZString path;
    /// The class name of its root object.
    ZString className;
    /// The provider name that applications ask for ("geoclue2").
    ZString provider;
    /// Further names it answers to.
    std::vector<ZString> keys;
    /// Its rank among plug-ins: the highest is the default.
    int64_t priority = 0;
    /// Whether it makes position sources.
    bool position = false;
    /// Whether it makes satellite sources.
    bool satellite = false;
    /// Whether it makes area monitors.
    bool monitor = false;
    /// Whether it declares itself fit for tests.
    bool testable = false;
    /// The metadata block as read, checked again when the plug-in is loaded.
    std::vector<uint8_t> metaData;
};

/// Finds position plug-ins and loads the chosen one. Plug-ins are looked for in
/// `plugins/position/` beside the framework's `lib/` directory and in
/// `DIR/position/` for every directory DIR of ZU_PLUGIN_PATH (':'-separated). A
/// candidate's metadata is read from its ".zumetadata" ELF section without
/// loading it; only a plug-in whose block checks out (magic "ZUMETADATA !",
/// framework major 5 and a minor not above ours, interface identifier, CBOR map)
/// is listed. Others are skipped with a warning in the "zu.positioning"
/// category. Loaded libraries stay loaded. Used on the thread that uses the
/// positioning module; applications normally go through ZGeoPositionInfoSource.
class ZU_POSITIONING_EXPORT ZPositionPluginLoader
{
public:
    /// The framework major version that plug-ins must be built for.
    static constexpr int FrameworkMajor = ZU_VERSION_MAJOR;
    /// The highest framework minor version a plug-in may be built for.
    static constexpr int FrameworkMinor = ZU_VERSION_MINOR;

    /// Checks and decodes a metadata block (header and CBOR map); nullopt when it
    /// does not check out, with the reason in `why`.
    static std::optional<ZPositionPluginMetaData>
    parseMetaData(const uint8_t *data, std::size_t size, std::string *why = nullptr);
    /// Reads the ".zumetadata" section of an ELF file, bounded in size.
    static std::optional<std::vector<uint8_t>> readMetaDataSection(const ZString &path,
                                                                   std::string *why = nullptr);

    /// The directories searched, in order.
    static std::vector<ZString> searchDirectories();
    /// Every plug-in that checks out, best priority first.
    static std::vector<ZPositionPluginMetaData> discover();

    /// Loads the library and makes a source through its factory.
    static ZGeoPositionInfoSource *createSource(const ZPositionPluginMetaData &plugin,
                                                ZObject *parent);
};
