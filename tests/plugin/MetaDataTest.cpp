// The metadata block decoded as a CBOR reader sees it, and as the framework's
// loader reads it from the file.
#include "PluginLibrary.h"

#include <zu/core/ZVersion.h>
#include <zu/positioning/ZGeoPositionInfoSourceFactory.h>
#include <zu/positioning/ZPositionPluginLoader.h>

#include <gtest/gtest.h>

#include <cbor.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// The CBOR part starts after the header and takes the remaining 176 bytes.
constexpr std::size_t blockSize = 192;
constexpr std::size_t headerSize = 16;

// Releasing the root item also releases the items it holds, so pointers taken out of a map are
// valid only while its Item lives. cbor_decref wants the address of a pointer; here that is the
// local parameter.
struct ItemRelease
{
    void operator()(cbor_item_t *item) const { cbor_decref(&item); }
};
using Item = std::unique_ptr<cbor_item_t, ItemRelease>;

// A wrong kind of item gives a marker text, so the caller's comparison fails with a readable
// value. The length is passed on because CBOR strings have no terminating zero.
std::string text(cbor_item_t *item)
{
    if (!cbor_isa_string(item) || !cbor_string_is_definite(item))
        return "<not a definite text string>";
    return std::string(reinterpret_cast<const char *>(cbor_string_handle(item)),
                       cbor_string_length(item));
}

class MetaData : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so the tests can use the block
    // without checking it again.
    void SetUp() override
    {
        ASSERT_TRUE(plugin.isLoaded()) << plugin.error();
        block = plugin.queryMetaData();
        ASSERT_NE(block, nullptr);
    }

    PluginLibrary plugin;
    const unsigned char *block = nullptr;
};

} // namespace

TEST_F(MetaData, HeaderNamesTheFrameworkVersion)
{
    // Compares the 12 visible characters only; the zero that follows them is a byte of the header
    // and is checked by itself.
    EXPECT_EQ(std::memcmp(block, "ZUMETADATA !", 12), 0);
    EXPECT_EQ(block[12], 0);
    EXPECT_EQ(block[13], ZU_VERSION_MAJOR);
    EXPECT_EQ(block[14], ZU_VERSION_MINOR);
    EXPECT_EQ(block[15], 0);
}

TEST_F(MetaData, CborMapHasTheThreeKeysAndEndsWithTheBreakByte)
{
    cbor_load_result result = {};
    Item map(cbor_load(block + headerSize, blockSize - headerSize, &result));
    ASSERT_TRUE(map) << "CBOR error " << result.error.code << " at " << result.error.position;
    // Decoding stops at the end of the first item, so reading all 176 bytes shows that nothing
    // trails the map. Its last byte, at index 191, is the break that closes an indefinite map.
    EXPECT_EQ(result.read, blockSize - headerSize) << "the map spans the rest of the block";
    EXPECT_EQ(block[191], 0xFF);
    ASSERT_TRUE(cbor_isa_map(map.get()));
    EXPECT_TRUE(cbor_map_is_indefinite(map.get()));
    ASSERT_EQ(cbor_map_size(map.get()), 3U);

    // The pairs are borrowed from the map and must not be released here.
    cbor_pair *pairs = cbor_map_handle(map.get());
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(cbor_isa_uint(pairs[i].key));
        EXPECT_EQ(cbor_get_int(pairs[i].key), i + 2) << "keys 2, 3, 4 in this order";
    }
    EXPECT_EQ(text(pairs[0].value), ZGeoPositionInfoSourceFactory_iid);
    EXPECT_EQ(text(pairs[1].value), "ZGeoPositionInfoSourceFactoryGeoclue2");
    EXPECT_TRUE(cbor_isa_map(pairs[2].value));
}

TEST_F(MetaData, PluginMapHasTheSevenEntriesInKeyByteOrder)
{
    cbor_load_result result = {};
    Item map(cbor_load(block + headerSize, blockSize - headerSize, &result));
    // The order of the conditions matters: a failed load leaves the map null, and it must not be
    // asked for its type or size.
    ASSERT_TRUE(map && cbor_isa_map(map.get()) && cbor_map_size(map.get()) == 3);
    cbor_item_t *own = cbor_map_handle(map.get())[2].value;
    ASSERT_TRUE(cbor_isa_map(own));
    EXPECT_TRUE(cbor_map_is_definite(own));
    ASSERT_EQ(cbor_map_size(own), 7U);
    cbor_pair *entries = cbor_map_handle(own);

    // Sorted by the text and not by length: "Satellite" with nine letters comes before "Testable"
    // with eight.
    const char *keys[] = {"Keys",     "Monitor",   "Position", "Priority",
                          "Provider", "Satellite", "Testable"};
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_EQ(text(entries[i].key), keys[i]);

    ASSERT_TRUE(cbor_isa_array(entries[0].value));
    ASSERT_EQ(cbor_array_size(entries[0].value), 1U);
    EXPECT_EQ(text(cbor_array_handle(entries[0].value)[0]), "geoclue2");
    // Monitor, Satellite and Testable are false; Position, at index 2, is the one flag that is
    // true.
    for (std::size_t i : {1U, 5U, 6U}) {
        ASSERT_TRUE(cbor_is_bool(entries[i].value)) << keys[i];
        EXPECT_FALSE(cbor_get_bool(entries[i].value)) << keys[i];
    }
    ASSERT_TRUE(cbor_is_bool(entries[2].value));
    EXPECT_TRUE(cbor_get_bool(entries[2].value));
    ASSERT_TRUE(cbor_isa_uint(entries[3].value));
    // 1000 is 0x03E8, too large for one byte, so two bytes are the shortest encoding.
    EXPECT_EQ(cbor_int_get_width(entries[3].value), CBOR_INT_16) << "shortest form of 1000";
    EXPECT_EQ(cbor_get_int(entries[3].value), 1000U);
    EXPECT_EQ(text(entries[4].value), "geoclue2");
}

TEST_F(MetaData, FileSectionIsTheBlockAndTheLoaderAcceptsIt)
{
    std::string why;
    const auto section = ZPositionPluginLoader::readMetaDataSection(ZU_PLUGIN_FILE, &why);
    ASSERT_TRUE(section) << why;
    ASSERT_EQ(section->size(), blockSize);
    // Compares the bytes in the file with those in memory, so the block must hold nothing that is
    // patched at load time, such as a pointer.
    EXPECT_EQ(std::memcmp(section->data(), block, blockSize), 0);

    const auto parsed =
        ZPositionPluginLoader::parseMetaData(section->data(), section->size(), &why);
    ASSERT_TRUE(parsed) << why;
    EXPECT_EQ(parsed->className, "ZGeoPositionInfoSourceFactoryGeoclue2");
    EXPECT_EQ(parsed->provider, "geoclue2");
    EXPECT_EQ(parsed->priority, 1000);
    EXPECT_TRUE(parsed->position);
    EXPECT_FALSE(parsed->satellite);
    EXPECT_FALSE(parsed->monitor);
    EXPECT_FALSE(parsed->testable);
}
