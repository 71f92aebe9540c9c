// The library as built, seen with the toolchain's own tools: what it exports,
// where it finds the framework, where its metadata lies and that loading it
// runs none of its code.
#include "PluginLibrary.h"

#include <support/ChildProgram.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <set>
#include <sstream>

namespace {

// Splits on runs of whitespace, so the padding between the tools' columns yields no empty words.
std::vector<std::string> words(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> result;
    std::string word;
    while (in >> word)
        result.push_back(word);
    return result;
}

// A failing tool is recorded as a test failure but does not stop the caller, which goes on with
// the lines that were printed.
std::vector<std::string> toolOutput(const std::string &tool, const std::vector<std::string> &args)
{
    const zutest::ProgramResult result = zutest::runProgram(tool, args);
    EXPECT_EQ(result.exitStatus, 0) << tool << ": " << result.err;
    return result.outLines();
}

// One line of `readelf -SW`: name, type, address, offset, size, entry size,
// flags, link, info, alignment.
struct Section
{
    std::string name;
    unsigned long long address = 0;
    unsigned long long size = 0;
    std::string flags;
    unsigned long long alignment = 0;
};

std::optional<Section> section(const std::string &name)
{
    for (const std::string &line : toolOutput(ZU_READELF, {"-SW", ZU_PLUGIN_FILE})) {
        // readelf pads one-digit indexes, as in "[ 5]", which would split into two words. Cutting
        // after the bracket gives the same field positions for each index.
        const std::size_t bracket = line.find(']');
        if (line.find('[') == std::string::npos || bracket == std::string::npos)
            continue;
        const std::vector<std::string> fields = words(line.substr(bracket + 1));
        // The column heading also has ten words after its bracket, so it is the name that rules it
        // out. A section without flags has only nine fields and is not matched.
        if (fields.size() != 10 || fields[0] != name)
            continue;
        // Address and size are printed in hex without a prefix, the alignment in decimal: a size
        // of 0000c0 becomes 192.
        return Section{fields[0], std::stoull(fields[2], nullptr, 16),
                       std::stoull(fields[4], nullptr, 16), fields[6], std::stoull(fields[9])};
    }
    return std::nullopt;
}

} // namespace

TEST(LibraryForm, ExportsExactlyTheTwoEntryPoints)
{
    std::set<std::string> exported;
    for (const std::string &line : toolOutput(ZU_NM, {"-D", "--defined-only", ZU_PLUGIN_FILE})) {
        const std::vector<std::string> fields = words(line);
        // A defined symbol has an address, a type letter and a name. Undefined ones would lack the
        // address, hence --defined-only.
        ASSERT_EQ(fields.size(), 3U) << line;
        // "T" is a global symbol in the code section; exported data or a weak symbol has another
        // letter.
        EXPECT_EQ(fields[1], "T") << line;
        exported.insert(fields[2]);
    }
    EXPECT_EQ(exported, (std::set<std::string>{"zu_plugin_instance", "zu_plugin_query_metadata"}));
}

TEST(LibraryForm, FindsTheFrameworkTwoLevelsUp)
{
    std::vector<std::string> runPaths;
    bool oldStyleRpath = false;
    for (const std::string &line : toolOutput(ZU_READELF, {"-dW", ZU_PLUGIN_FILE})) {
        if (line.find("(RPATH)") != std::string::npos)
            oldStyleRpath = true;
        // Keeps the bracketed part only. $ORIGIN stands for the directory of the library itself,
        // so the path holds wherever the tree is installed. Comparing the whole list also demands
        // that there is just one such entry.
        if (line.find("(RUNPATH)") != std::string::npos)
            runPaths.push_back(line.substr(line.find('[')));
    }
    EXPECT_FALSE(oldStyleRpath);
    EXPECT_EQ(runPaths, std::vector<std::string>{"[$ORIGIN/../../lib]"});
}

TEST(LibraryForm, MetaDataBlockFillsItsOwnReadOnlySection)
{
    const std::optional<Section> metaData = section(".zumetadata");
    ASSERT_TRUE(metaData);
    EXPECT_EQ(metaData->size, 192U);
    // "A" alone means mapped at run time but neither writable nor executable.
    EXPECT_EQ(metaData->flags, "A");
    EXPECT_EQ(metaData->alignment, 8U);

    // The block that the entry point returns starts the section.
    PluginLibrary plugin;
    ASSERT_TRUE(plugin.isLoaded()) << plugin.error();
    const unsigned char *block = plugin.queryMetaData();
    Dl_info info = {};
    ASSERT_NE(dladdr(block, &info), 0);
    // Subtracting the load base turns the run-time pointer into the address that readelf prints.
    // dladdr reports failure with 0, hence the check against 0 above.
    EXPECT_EQ(
        static_cast<unsigned long long>(block - static_cast<const unsigned char *>(info.dli_fbase)),
        metaData->address);
    EXPECT_EQ(plugin.queryMetaData(), block);
}

TEST(LibraryForm, RunsNoStaticConstructorsOfItsOwn)
{
    if (ZU_SANITIZED)
        GTEST_SKIP() << "the sanitizers add constructors of their own";
    const std::optional<Section> initArray = section(".init_array");
    ASSERT_TRUE(initArray);
    // The section is an array of function pointers, so its size divided by the pointer size is the
    // number of constructors.
    EXPECT_EQ(initArray->size, sizeof(void *)) << "one entry: the toolchain's frame_dummy";

    // Where the symbol table is kept, that one entry is frame_dummy.
    std::optional<unsigned long long> frameDummy;
    for (const std::string &line : toolOutput(ZU_NM, {ZU_PLUGIN_FILE})) {
        const std::vector<std::string> fields = words(line);
        if (fields.size() == 3 && fields[2] == "frame_dummy")
            frameDummy = std::stoull(fields[0], nullptr, 16);
    }
    if (!frameDummy)
        GTEST_SKIP() << "no symbol table to name the entry";
    std::optional<unsigned long long> target;
    for (const std::string &line : toolOutput(ZU_READELF, {"-rW", ZU_PLUGIN_FILE})) {
        const std::vector<std::string> fields = words(line);
        // The slot in .init_array is filled at load time, so its target is read from the
        // relocation for that address, whose last field is the addend. The digit check must come
        // before stoull, which throws on heading words such as "Offset".
        if (fields.size() >= 4 &&
            fields[0].find_first_not_of("0123456789abcdef") == std::string::npos &&
            std::stoull(fields[0], nullptr, 16) == initArray->address)
            target = std::stoull(fields.back(), nullptr, 16);
    }
    ASSERT_TRUE(target);
    EXPECT_EQ(*target, *frameDummy);
}
