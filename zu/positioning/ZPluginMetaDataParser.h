#pragma once

// Parses and checks a position plug-in's metadata block (magic, framework
// version, CBOR map). Stateless; any thread.

#include <zu/positioning/ZPositionPluginLoader.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Checks and decodes a plug-in's metadata block: a 16-byte header (magic
// "ZUMETADATA !", 0, framework major, framework minor, 0) and one CBOR map with
// the interface identifier (key 2), the root object's class name (key 3) and
// the plug-in's own entries (key 4: "Provider", "Position", "Keys", "Priority",
// "Satellite", "Monitor", "Testable"). Unknown keys are ignored; a known key of
// the wrong type, a repeated key or anything malformed rejects the block.
class ZPluginMetaDataParser
{
public:
    static constexpr std::size_t HeaderSize = 16;
    static constexpr std::size_t MinimumSize = HeaderSize + 1;

    static std::optional<ZPositionPluginMetaData> parse(const uint8_t *data, std::size_t size,
                                                        std::string *why = nullptr);
};
