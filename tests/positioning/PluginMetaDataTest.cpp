/*
 * Feeds metadata blocks, built in memory, straight to the plug-in loader's parser and checks what
 * it accepts, what it reads and which reason it gives for a refusal. No library file is involved.
 * Accepted blocks come from the layout a plug-in writes or from a hand-made map with unusual but
 * permitted encodings; rejected ones are mostly a good block with one thing changed, so that the
 * reason can be tied to that change.
 */
#include "MetaDataBlockWriter.h"

#include <zu/positioning/ZPositionPluginLoader.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Passes the written size and not the capacity of the array, since the unused zero bytes behind
// the block would otherwise be parsed along with it.
std::optional<ZPositionPluginMetaData> parse(const MetaDataBlockWriter &block,
                                             std::string *why = nullptr)
{
    return ZPositionPluginLoader::parseMetaData(block.bytes.data(), block.size, why);
}

// The block with the outer map's content written by `content`.
MetaDataBlockWriter withMap(const std::function<void(MetaDataBlockWriter &)> &content)
{
    // The outer map is indefinite, so `content` may write as many entries as it likes without a
    // count to keep in step.
    MetaDataBlockWriter w;
    w.header().indefiniteMap();
    content(w);
    w.breakByte();
    return w;
}

// The interface identifier and class name under keys 2 and 3. Callers add key 4, repeat a key or
// leave it at this, depending on the fault they want.
void identity(MetaDataBlockWriter &w)
{
    w.uint(2).text(factoryIid).uint(3).text("Root");
}

TEST(PluginMetaData, TheGeoclue2BlockParses)
{
    PluginDescription d;
    d.className = "ZGeoPositionInfoSourceFactoryGeoclue2";
    d.key = "geoclue2";
    d.provider = "geoclue2";
    d.priority = 1000;
    const MetaDataBlockWriter block = pluginBlock(d);
    // The plug-in's block: 192 bytes, the CBOR map from 16 to the break at 191.
    ASSERT_EQ(block.size, 192u);
    EXPECT_EQ(block.bytes[16], 0xBF);
    // Head of the map under key 4: 5 << 5 is 0xA0, plus seven entries. Before it lie the 16-byte
    // header, the outer map byte, key 2 with 2 + 44 bytes of text, key 3 with 2 + 37 and key 4
    // itself: 16 + 1 + 47 + 40 + 1 = 105.
    EXPECT_EQ(block.bytes[105], 0xA7);
    EXPECT_EQ(block.bytes[191], 0xFF);

    const std::optional<ZPositionPluginMetaData> meta = parse(block);
    ASSERT_TRUE(meta.has_value());
    EXPECT_EQ(meta->className, ZString("ZGeoPositionInfoSourceFactoryGeoclue2"));
    EXPECT_EQ(meta->provider, ZString("geoclue2"));
    ASSERT_EQ(meta->keys.size(), 1u);
    EXPECT_EQ(meta->keys[0], ZString("geoclue2"));
    EXPECT_EQ(meta->priority, 1000);
    EXPECT_TRUE(meta->position);
    EXPECT_FALSE(meta->satellite || meta->monitor || meta->testable);
}

TEST(PluginMetaData, OlderMinorsUnknownEntriesAndPaddingAreAccepted)
{
    PluginDescription older;
    older.minor = 0;
    EXPECT_TRUE(parse(pluginBlock(older)).has_value());

    MetaDataBlockWriter padded = pluginBlock({});
    // Zero bytes after the map pass as padding; the rejected blocks include one with a trailing 1.
    padded.byte(0).byte(0).byte(0);
    EXPECT_TRUE(parse(padded).has_value());

    // A definite outer map, an entry of a later version, a provider in chunks,
    // and no "Keys" or "Priority".
    MetaDataBlockWriter w;
    // Four entries are declared, keys 7, 2, 3 and 4, so this map takes no closing break byte.
    w.header().map(4).uint(7).text("later");
    identity(w);
    w.uint(4).map(3).text("Future").uint(1).text("Position").boolean(true).text("Provider");
    // 0x7F opens a text of unknown length; the chunks "te" and "st" up to the break must be joined
    // to "test".
    w.byte(0x7F).text("te").text("st").breakByte();
    std::string why;
    const std::optional<ZPositionPluginMetaData> meta = parse(w, &why);
    ASSERT_TRUE(meta.has_value()) << why;
    EXPECT_EQ(meta->provider, ZString("test"));
    EXPECT_TRUE(meta->keys.empty());
    EXPECT_EQ(meta->priority, 0);
}

struct Rejected
{
    const char *what;
    MetaDataBlockWriter block;
    std::string reason; // a part of the reason given
};

std::vector<Rejected> rejectedBlocks()
{
    // Changes the description before the block is written, so lengths and heads stay consistent
    // with the new value.
    auto description = [](auto change) {
        PluginDescription d;
        change(d);
        return pluginBlock(d);
    };
    // Changes bytes of the finished block in place, for header bytes that a description has no
    // field for.
    auto header = [](auto change) {
        MetaDataBlockWriter w = pluginBlock({});
        change(w);
        return w;
    };
    auto entries = [](auto content) {
        return withMap([&](MetaDataBlockWriter &w) {
            identity(w);
            w.uint(4);
            content(w);
        });
    };
    MetaDataBlockWriter onlyHeader;
    onlyHeader.header();
    MetaDataBlockWriter notAMap;
    notAMap.header().uint(5);
    MetaDataBlockWriter hugeMap;
    // 0xBB announces a map whose count fills the next eight bytes, here the largest 64-bit number.
    // The parser has to refuse such a count by comparing it with the block's size.
    hugeMap.header().byte(0xBB).raw("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF");
    MetaDataBlockWriter trailing = pluginBlock({});
    trailing.byte(1);

    return {
        {"header only", onlyHeader, "too short"},
        {"magic", description([](auto &d) { d.magic = "ZUMETADATA ?"; }), "magic"},
        {"byte 12", header([](auto &w) { w.bytes[12] = 1; }), "header"},
        {"byte 15", header([](auto &w) { w.bytes[15] = 1; }), "header"},
        {"older major", description([](auto &d) { d.major = ZU_VERSION_MAJOR - 1; }),
         "major version " + std::to_string(ZU_VERSION_MAJOR - 1)},
        {"newer major", description([](auto &d) { d.major = ZU_VERSION_MAJOR + 1; }),
         "major version " + std::to_string(ZU_VERSION_MAJOR + 1)},
        {"newer minor", description([](auto &d) { d.minor = ZU_VERSION_MINOR + 1; }),
         "version " + versionText(ZU_VERSION_MAJOR, ZU_VERSION_MINOR + 1)},
        {"other interface version",
         description([](auto &d) { d.iid = ZU_TEST_FACTORY_IID_PREFIX ZU_VERSION_MAJOR_STR ".1"; }),
         "interface"},
        {"other letter case", description([](auto &d) {
             // Differs from the accepted identifier just in the capital P, so the comparison has
             // to respect letter case.
             d.iid = "io.zuframework.zu.Position.sourcefactory/" ZU_VERSION_MAJOR_STR ".0";
         }),
         "interface"},
        {"not a map", notAMap, "not a map"},
        {"huge declared map", hugeMap, "larger than the block"},
        {"huge declared array", entries([](auto &w) {
             // Written byte by byte because the count 0x7FFFFFFF00000000 contains zeros, and a
             // string literal passed to raw() would end at the first of them.
             w.map(1).text("Keys").byte(0x9B).byte(0x7F).byte(0xFF).byte(0xFF).byte(0xFF);
             w.byte(0).byte(0).byte(0).byte(0);
         }),
         "larger than the block"},
        {"bytes after the map", trailing, "after"},
        {"repeated key", withMap([](auto &w) {
             identity(w);
             // Repeats key 2 with the same value: the repetition itself is refused, even without a
             // contradiction.
             w.uint(2).text(factoryIid);
         }),
         "repeats"},
        {"no class name", withMap([](auto &w) { w.uint(2).text(factoryIid); }), "class"},
        {"no entries", withMap(identity), "entries"},
        {"no provider", entries([](auto &w) { w.map(1).text("Position").boolean(true); }),
         "Provider"},
        {"no position", entries([](auto &w) { w.map(1).text("Provider").text("x"); }), "Position"},
        {"position not bool",
         entries([](auto &w) { w.map(2).text("Provider").text("x").text("Position").uint(1); }),
         "Position"},
        // A half-precision float (0xF9) where a bool goes: libcbor's bool test
        // aborts on real floats, so this must be refused before it is asked.
        {"position a float", entries([](auto &w) {
             w.map(2).text("Provider").text("x").text("Position").byte(0xF9).byte(0x3C).byte(0);
         }),
         "Position"},
        {"negative priority", entries([](auto &w) {
             w.map(3).text("Provider").text("x").text("Position").boolean(true);
             // CBOR's major type 1 stores a negative number n as -1 - n, so the argument 5 means
             // -6.
             w.text("Priority").head(1, 5);
         }),
         "Priority"},
        {"key not text", entries([](auto &w) {
             w.map(3).text("Provider").text("x").text("Position").boolean(true);
             w.text("Keys").array(1).uint(3);
         }),
         "Keys"},
        {"repeated entry", entries([](auto &w) {
             // The count of 3 includes the repeated entry, so the map is well formed and the
             // duplicate "Provider" is its one fault.
             w.map(3).text("Provider").text("x").text("Position").boolean(true);
             w.text("Provider").text("y");
         }),
         "repeats"},
    };
}

TEST(PluginMetaData, MalformedBlocksAreRejectedWithAReason)
{
    for (const Rejected &r : rejectedBlocks()) {
        std::string why;
        EXPECT_FALSE(parse(r.block, &why).has_value()) << r.what;
        // Checks the reason too, so a block that is refused for some other fault does not pass.
        EXPECT_NE(why.find(r.reason), std::string::npos) << r.what << ": " << why;
    }
}

TEST(PluginMetaData, EveryTruncationIsRejected)
{
    const MetaDataBlockWriter block = pluginBlock({});
    // The block has no padding, so each shorter length cuts off something needed; the last round
    // lacks just the closing break byte.
    for (std::size_t length = 0; length < block.size; ++length) {
        EXPECT_FALSE(ZPositionPluginLoader::parseMetaData(block.bytes.data(), length))
            << "length " << length;
    }
    EXPECT_FALSE(ZPositionPluginLoader::parseMetaData(nullptr, 0));
}

} // namespace
