#pragma once

// Writes plug-in metadata blocks at compile time: the 16-byte header and a CBOR
// map in shortest encoding. The test plug-ins place such a block in their
// ".zumetadata" section; the parser tests feed blocks to the parser directly.
// Versions are the framework's own (ZU_VERSION_*) or counted from them, so that
// a new framework version changes no test.

#include <zu/core/ZVersion.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The factories' interface identifier, as a plug-in of this framework writes it.
#define ZU_TEST_FACTORY_IID_PREFIX "io.zuframework.zu.position.sourcefactory/"
constexpr const char *factoryIid = ZU_TEST_FACTORY_IID_PREFIX ZU_VERSION_MAJOR_STR ".0";

// A framework version as the loader names it ("5.12").
inline std::string versionText(int major, int minor)
{
    return std::to_string(major) + "." + std::to_string(minor);
}

struct MetaDataBlockWriter
{
    std::array<uint8_t, 1024> bytes{};
    std::size_t size = 0;

    constexpr MetaDataBlockWriter &byte(uint8_t value)
    {
        bytes[size++] = value;
        return *this;
    }
    constexpr MetaDataBlockWriter &raw(std::string_view text)
    {
        for (char c : text)
            byte(static_cast<uint8_t>(c));
        return *this;
    }
    constexpr MetaDataBlockWriter &header(std::string_view magic = "ZUMETADATA !",
                                          uint8_t major = ZU_VERSION_MAJOR,
                                          uint8_t minor = ZU_VERSION_MINOR)
    {
        return raw(magic).byte(0).byte(major).byte(minor).byte(0);
    }
    // A CBOR head: major type and argument, shortest form.
    constexpr MetaDataBlockWriter &head(uint8_t major, uint64_t value)
    {
        const auto type = static_cast<uint8_t>(major << 5);
        if (value < 24)
            return byte(static_cast<uint8_t>(type | value));
        int width = value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : value <= 0xFFFFFFFF ? 4 : 8;
        byte(static_cast<uint8_t>(type | (width == 1   ? 24
                                          : width == 2 ? 25
                                          : width == 4 ? 26
                                                       : 27)));
        for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
            byte(static_cast<uint8_t>(value >> shift));
        return *this;
    }
    constexpr MetaDataBlockWriter &uint(uint64_t value) { return head(0, value); }
    constexpr MetaDataBlockWriter &text(std::string_view value)
    {
        return head(3, value.size()).raw(value);
    }
    constexpr MetaDataBlockWriter &array(uint64_t count) { return head(4, count); }
    constexpr MetaDataBlockWriter &map(uint64_t count) { return head(5, count); }
    constexpr MetaDataBlockWriter &indefiniteMap() { return byte(0xBF); }
    constexpr MetaDataBlockWriter &breakByte() { return byte(0xFF); }
    constexpr MetaDataBlockWriter &boolean(bool value) { return byte(value ? 0xF5 : 0xF4); }

    template <std::size_t N> constexpr std::array<uint8_t, N> first() const
    {
        std::array<uint8_t, N> out{};
        for (std::size_t i = 0; i < N; ++i)
            out[i] = bytes[i];
        return out;
    }
};

struct PluginDescription
{
    std::string_view magic = "ZUMETADATA !";
    uint8_t major = ZU_VERSION_MAJOR;
    uint8_t minor = ZU_VERSION_MINOR;
    std::string_view iid = factoryIid;
    std::string_view className = "TestPositionPluginRoot";
    std::string_view key = "testkey";
    std::string_view provider = "testpos";
    uint64_t priority = 5000;
    bool position = true;
};

// The block in the layout a plug-in writes: an indefinite outer map with the
// keys 2, 3 and 4, the entries under 4 in the byte order of their key texts.
constexpr MetaDataBlockWriter pluginBlock(const PluginDescription &d)
{
    MetaDataBlockWriter w;
    w.header(d.magic, d.major, d.minor).indefiniteMap();
    w.uint(2).text(d.iid).uint(3).text(d.className).uint(4).map(7);
    w.text("Keys").array(1).text(d.key);
    w.text("Monitor").boolean(false);
    w.text("Position").boolean(d.position);
    w.text("Priority").uint(d.priority);
    w.text("Provider").text(d.provider);
    w.text("Satellite").boolean(false);
    w.text("Testable").boolean(false);
    w.breakByte();
    return w;
}
