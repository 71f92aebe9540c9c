#pragma once

// Finds position plug-ins next to the framework and in ZU_PLUGIN_PATH, reads
// their metadata and loads the one asked for; loaded libraries stay loaded.
// Thread: the one that uses the positioning module.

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

// What a position plug-in's metadata block says about it.
struct ZU_POSITIONING_EXPORT ZPositionPluginMetaData
{
    ZString path;      // the library file
    ZString className; // of the root object
    ZString provider;
    std::vector<ZString> keys;
    int64_t priority = 0;
    bool position = false;
    bool satellite = false;
    bool monitor = false;
    bool testable = false;
    std::vector<uint8_t> metaData; // the section's bytes, checked again when loading
};

// Finds position plug-ins and loads the chosen one. Plug-ins are looked for in
// plugins/position/ beside the framework's lib/ directory and in <dir>/position/
// for every directory of ZU_PLUGIN_PATH (':'-separated). A candidate's metadata is
// read from its ".zumetadata" ELF section without loading it; only a plug-in
// whose block checks out (magic "ZUMETADATA !", framework major 5 and a minor not
// above ours, interface identifier, CBOR map) is listed. Others are skipped with
// a warning in the "zu.positioning" category.
class ZU_POSITIONING_EXPORT ZPositionPluginLoader
{
public:
    static constexpr int FrameworkMajor = ZU_VERSION_MAJOR;
    static constexpr int FrameworkMinor = ZU_VERSION_MINOR;

    // Checks and decodes a metadata block (header and CBOR map); nullopt when it
    // does not check out, with the reason in `why`.
    static std::optional<ZPositionPluginMetaData>
    parseMetaData(const uint8_t *data, std::size_t size, std::string *why = nullptr);
    // Reads the ".zumetadata" section of an ELF file, bounded in size.
    static std::optional<std::vector<uint8_t>> readMetaDataSection(const ZString &path,
                                                                   std::string *why = nullptr);

    static std::vector<ZString> searchDirectories();
    // Every plug-in that checks out, best priority first.
    static std::vector<ZPositionPluginMetaData> discover();

    // Loads the library and makes a source through its factory.
    static ZGeoPositionInfoSource *createSource(const ZPositionPluginMetaData &plugin,
                                                ZObject *parent);
};
