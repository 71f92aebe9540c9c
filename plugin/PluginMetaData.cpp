// The metadata block that the host reads from the file before it loads the
// library: a 16-byte header and one CBOR map, all constant bytes. It is
// assembled at compile time from the pieces below so that every length and
// offset is checked; nothing of it runs when the library is loaded.
#include "PluginEntryPoints.h"

#include <zu/core/ZVersion.h>
#include <zu/positioning/ZGeoPositionInfoSourceFactory.h>

#include <cstddef>
#include <string_view>

namespace {

constexpr std::size_t blockSize = 192;

struct MetaDataBytes
{
    unsigned char bytes[blockSize] = {};
    std::size_t size = 0;

    constexpr void byte(unsigned value) { bytes[size++] = static_cast<unsigned char>(value); }
    constexpr void raw(std::string_view text)
    {
        for (char c : text)
            byte(static_cast<unsigned char>(c));
    }
    // A CBOR text string, its length in the shortest form (all ours are < 256).
    constexpr void text(std::string_view value)
    {
        if (value.size() < 24) {
            byte(0x60 + static_cast<unsigned>(value.size()));
        } else {
            byte(0x78);
            byte(static_cast<unsigned>(value.size()));
        }
        raw(value);
    }
    constexpr void entry(std::string_view key, unsigned simpleValue)
    {
        text(key);
        byte(simpleValue);
    }
};

constexpr unsigned cborFalse = 0xF4;
constexpr unsigned cborTrue = 0xF5;

constexpr MetaDataBytes buildBlock()
{
    MetaDataBytes block;
    block.raw("ZUMETADATA !");
    block.byte(0x00);
    block.byte(ZU_VERSION_MAJOR); // the framework version built for
    block.byte(ZU_VERSION_MINOR);
    block.byte(0x00);
    block.byte(0xBF); // map of indefinite length
    block.byte(0x02);
    block.text(ZGeoPositionInfoSourceFactory_iid);
    block.byte(0x03);
    block.text("ZGeoPositionInfoSourceFactoryGeoclue2");
    block.byte(0x04);
    block.byte(0xA7); // map of seven entries, keys in byte order
    block.text("Keys");
    block.byte(0x81);
    block.text("geoclue2");
    block.entry("Monitor", cborFalse);
    block.entry("Position", cborTrue);
    block.text("Priority");
    block.byte(0x19); // unsigned integer, two bytes follow
    block.byte(1000 >> 8);
    block.byte(1000 & 0xFF);
    block.text("Provider");
    block.text("geoclue2");
    block.entry("Satellite", cborFalse);
    block.entry("Testable", cborFalse);
    block.byte(0xFF); // break: end of the outer map
    return block;
}

// Evaluated by the compiler only, so the block exists once, in its section.
consteval unsigned char metaByte(std::size_t index)
{
    return buildBlock().bytes[index];
}

consteval bool keysAtTheirOffsets()
{
    const MetaDataBytes built = buildBlock();
    return built.size == blockSize && built.bytes[104] == 0x04 && built.bytes[106] == 0x64 &&
           built.bytes[121] == 0x67 && built.bytes[152] == 0x68 && built.bytes[170] == 0x69 &&
           built.bytes[181] == 0x68 && built.bytes[191] == 0xFF;
}
static_assert(std::string_view(ZGeoPositionInfoSourceFactory_iid).size() == 44,
              "the block's layout assumes the framework's 44-byte identifier");
static_assert(ZU_VERSION_MAJOR < 256 && ZU_VERSION_MINOR < 256,
              "the header holds the framework version in two bytes");
static_assert(keysAtTheirOffsets(), "192 bytes, the keys at their offsets, the break last");

#define ZU_META_4(n) metaByte(n), metaByte((n) + 1), metaByte((n) + 2), metaByte((n) + 3)
#define ZU_META_16(n) ZU_META_4(n), ZU_META_4((n) + 4), ZU_META_4((n) + 8), ZU_META_4((n) + 12)

// Alone in its read-only section, where the host's ELF reader looks for it.
__attribute__((section(".zumetadata"), aligned(8),
               used)) static const unsigned char metaDataBlock[blockSize] = {
    ZU_META_16(0),   ZU_META_16(16),  ZU_META_16(32),  ZU_META_16(48),
    ZU_META_16(64),  ZU_META_16(80),  ZU_META_16(96),  ZU_META_16(112),
    ZU_META_16(128), ZU_META_16(144), ZU_META_16(160), ZU_META_16(176),
};

#undef ZU_META_16
#undef ZU_META_4

} // namespace

const unsigned char *zu_plugin_query_metadata()
{
    return metaDataBlock;
}
