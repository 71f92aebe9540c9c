/*
 * Runs the plug-in search and the creation of position sources against prepared plug-in libraries,
 * one variant per directory, and against files made on the spot. A test points ZU_PLUGIN_PATH at
 * the directories it wants, then compares three views of the outcome: what the loader lists, which
 * source it creates and which libraries the dynamic linker has mapped. Warnings are caught by a
 * WarningLog, which must exist before the call that is expected to warn. The environment variable
 * and the mapped libraries belong to the process and outlast a test, so each test sets its own
 * path first.
 */
#include "MetaDataBlockWriter.h"
#include "SyntheticElf.h"
#include "TempDirectory.h"

#include <support/ForeignMachine.h>

#include <zu/core/ZLoggingCategory.h>
#include <zu/positioning/ZGeoPositionInfoSource.h>
#include <zu/positioning/ZPositionPluginLoader.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <link.h>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string variantDirectory(const std::string &variant)
{
    return std::string(ZU_TEST_PLUGIN_ROOT) + "/" + variant;
}

// The canonical path is needed because it is compared as plain text with the paths the loader
// lists and the linker reports. std::filesystem::canonical throws if the library does not exist,
// so a variant that was not built fails its test at once.
std::string variantLibrary(const std::string &variant)
{
    return std::filesystem::canonical(variantDirectory(variant) + "/position/libzutestposition.so")
        .string();
}

// Replaces the whole variable, so directories of an earlier test do not linger: {"/a", "/b"} gives
// "/a:/b". Order matters, since it decides between plug-ins of equal priority.
void setPluginPath(const std::vector<std::string> &directories)
{
    std::string path;
    for (const std::string &directory : directories)
        path += (path.empty() ? "" : ":") + directory;
    setenv("ZU_PLUGIN_PATH", path.c_str(), 1);
}

// Whether the dynamic linker has mapped the library at `path`.
bool isLoaded(const std::string &path)
{
    // dl_iterate_phdr takes a plain function pointer, so the lambda can capture nothing; the
    // wanted path and the result travel through its data pointer instead.
    struct Search
    {
        const std::string *path = nullptr;
        bool found = false;
    } search{&path};
    dl_iterate_phdr(
        [](dl_phdr_info *info, std::size_t, void *data) {
            auto *s = static_cast<Search *>(data);
            if (info->dlpi_name && *s->path == info->dlpi_name)
                s->found = true;
            // Zero lets the walk go on to the next object; any other value would end it.
            return 0;
        },
        &search);
    return search.found;
}

// Collects the warnings of the "zu.positioning" category while it lives.
class WarningLog
{
public:
    WarningLog()
    {
        // The handler keeps `this`, so the log must stay where it was built until its destructor
        // puts the previous handler back. It does not pass messages on: while it lives, other
        // categories and levels are dropped, and an outer WarningLog receives nothing.
        m_previous = zInstallMessageHandler(
            [this](ZtMsgType type, const char *category, const std::string &message) {
                if (type == ZtWarningMsg && std::string(category) == "zu.positioning")
                    m_messages.push_back(message);
            });
    }
    ~WarningLog() { zInstallMessageHandler(m_previous); }

    bool mentions(const std::string &text) const
    {
        return std::any_of(m_messages.begin(), m_messages.end(),
                           [&](const std::string &m) { return m.find(text) != std::string::npos; });
    }
    std::string all() const
    {
        std::string text;
        for (const std::string &m : m_messages)
            text += m + "\n";
        return text;
    }

private:
    ZMessageHandler m_previous;
    std::vector<std::string> m_messages;
};

// Searches afresh on each call, so it follows the current ZU_PLUGIN_PATH, and a WarningLog alive
// at that time also collects what this search warns about.
bool listed(const std::string &path)
{
    const std::vector<ZPositionPluginMetaData> plugins = ZPositionPluginLoader::discover();
    return std::any_of(plugins.begin(), plugins.end(), [&](const ZPositionPluginMetaData &p) {
        return p.path.toStdString() == path;
    });
}

TEST(PluginDiscovery, FindsAndLoadsTheBestMatchingPlugin)
{
    // Neither ascending nor descending by priority, so the order checked below cannot result from
    // the order of the path.
    setPluginPath({variantDirectory("low"), variantDirectory("nopos"), variantDirectory("good")});
    const std::string good = variantLibrary("good");
    const std::string low = variantLibrary("low");

    // Best priority first: nopos (6000, no positions), good (5000), low (10).
    std::vector<std::string> order;
    for (const ZPositionPluginMetaData &plugin : ZPositionPluginLoader::discover())
        order.push_back(plugin.path.toStdString());
    const std::string nopos = variantLibrary("nopos");
    // A path that is not listed gets the index order.size(), one past the last entry.
    const auto at = [&](const std::string &path) {
        return std::find(order.begin(), order.end(), path) - order.begin();
    };
    // Together the three comparisons also prove that all three are listed: low has a real index,
    // and a missing good or nopos would get a larger index than low.
    ASSERT_LT(at(low), static_cast<std::ptrdiff_t>(order.size()));
    EXPECT_LT(at(nopos), at(good));
    EXPECT_LT(at(good), at(low));

    const std::vector<ZString> sources = ZGeoPositionInfoSource::availableSources();
    ASSERT_FALSE(sources.empty());
    // The framework's own plug-in directory is searched as well, so this needs no plug-in there
    // that offers positions with a priority above 5000.
    EXPECT_EQ(sources.front(), ZString("testpos"));
    EXPECT_EQ(std::count(sources.begin(), sources.end(), ZString("testpos")), 1);
    EXPECT_EQ(std::count(sources.begin(), sources.end(), ZString("nopos")), 0);
    // Holds only while nothing earlier in this process has loaded the good variant, so a test that
    // creates a source from it must not run before this point.
    EXPECT_FALSE(isLoaded(good)); // listing reads files, it loads nothing

    ZObject parent;
    ZGeoPositionInfoSource *source = ZGeoPositionInfoSource::createSource("testpos", &parent);
    ASSERT_NE(source, nullptr);
    // The object name tells the variants apart, while the source name is the provider name the
    // caller asked for.
    EXPECT_EQ(source->objectName(), ZString("good"));
    EXPECT_EQ(source->sourceName(), ZString("testpos"));
    EXPECT_EQ(source->parent(), &parent);
    EXPECT_TRUE(isLoaded(good));
    EXPECT_FALSE(isLoaded(low));

    // A plug-in is also found by its key, but the source still reports the provider name
    // "testpos", not the key.
    std::unique_ptr<ZGeoPositionInfoSource> byKey(
        ZGeoPositionInfoSource::createSource("testkey", nullptr));
    ASSERT_NE(byKey, nullptr);
    EXPECT_EQ(byKey->objectName(), ZString("good"));
    EXPECT_EQ(byKey->sourceName(), ZString("testpos"));
    EXPECT_EQ(byKey->parent(), nullptr);

    std::unique_ptr<ZGeoPositionInfoSource> fallback(
        ZGeoPositionInfoSource::createDefaultSource(nullptr));
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->objectName(), ZString("good"));
    EXPECT_FALSE(isLoaded(low));
}

TEST(PluginDiscovery, UnknownNamesAndPluginsWithoutPositionGiveNothing)
{
    setPluginPath({variantDirectory("nopos")});
    const WarningLog log;
    EXPECT_EQ(ZGeoPositionInfoSource::createSource("nosuchprovider", nullptr), nullptr);
    EXPECT_EQ(ZGeoPositionInfoSource::createSource("nopos", nullptr), nullptr);
    EXPECT_TRUE(log.mentions("nosuchprovider")) << log.all();
    // The metadata in the file already says that the plug-in has no positions, so refusing it must
    // not need a load.
    EXPECT_FALSE(isLoaded(variantLibrary("nopos")));
}

TEST(PluginDiscovery, APluginWhoseEntryPointDisagreesWithItsFileIsNotUsed)
{
    setPluginPath({variantDirectory("mismatch")});
    const WarningLog log;
    const std::string library = variantLibrary("mismatch");
    // Listing relies on the file's metadata alone, which is sound here; the disagreement can only
    // show once a source is requested.
    EXPECT_TRUE(listed(library));
    EXPECT_EQ(ZGeoPositionInfoSource::createSource("testpos", nullptr), nullptr);
    EXPECT_TRUE(log.mentions(library)) << log.all();
    EXPECT_TRUE(log.mentions("differs")) << log.all();
}

struct BrokenPlugin
{
    const char *variant;
    std::string reason; // a part of the warning
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BrokenPlugin. It makes a failure name the variant.
void PrintTo(const BrokenPlugin &plugin, std::ostream *out)
{
    *out << plugin.variant;
}

class BrokenPluginDiscovery : public testing::TestWithParam<BrokenPlugin>
{};

TEST_P(BrokenPluginDiscovery, IsSkippedWithAWarningAndNeverLoaded)
{
    setPluginPath({variantDirectory(GetParam().variant)});
    const std::string library = variantLibrary(GetParam().variant);
    // Created before the first search, as the warnings about a skipped library are expected from
    // the searches that follow.
    const WarningLog log;

    EXPECT_FALSE(listed(library));
    EXPECT_EQ(ZGeoPositionInfoSource::createSource("testpos", nullptr), nullptr);
    const std::vector<ZString> sources = ZGeoPositionInfoSource::availableSources();
    EXPECT_EQ(std::count(sources.begin(), sources.end(), ZString("testpos")), 0);
    EXPECT_TRUE(log.mentions("\"" + library + "\"")) << log.all();
    EXPECT_TRUE(log.mentions(GetParam().reason)) << log.all();
    // Checked last, after listing, creating and asking for the available sources, so that it
    // covers a load by any of them.
    EXPECT_FALSE(isLoaded(library));
}

// Each variant is paired with words from the warning of the check that should stop it, so a
// refusal for another reason fails. The version texts follow the framework: at 5.12 they would be
// "major version 6" and "version 5.13".
INSTANTIATE_TEST_SUITE_P(
    Variants, BrokenPluginDiscovery,
    testing::Values(BrokenPlugin{"bad-magic", "magic"},
                    BrokenPlugin{"bad-major",
                                 "major version " + std::to_string(ZU_VERSION_MAJOR + 1)},
                    BrokenPlugin{"newer-minor",
                                 "version " + versionText(ZU_VERSION_MAJOR, ZU_VERSION_MINOR + 1)},
                    BrokenPlugin{"bad-iid", "interface"},
                    BrokenPlugin{"bad-cbor", "does not parse"},
                    BrokenPlugin{"no-section", "no .zumetadata section"}),
    [](const testing::TestParamInfo<BrokenPlugin> &param) {
        // GoogleTest does not accept a hyphen in a parameter name, so "bad-magic" becomes
        // "bad_magic".
        std::string name = param.param.variant;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

TEST(PluginDiscovery, TruncatedLibrariesAreSkippedAndNeverLoaded)
{
    const std::string good = variantLibrary("good");
    const std::uintmax_t size = std::filesystem::file_size(good);
    // The lengths cut at different depths: 10 falls inside the 16 identification bytes of an ELF
    // file, 64 is just the size of a 64-bit ELF header, and size - 1 lacks a single byte. The
    // library must be longer than 4096 bytes, because resize_file would otherwise extend the copy
    // with zeros.
    const std::vector<std::uintmax_t> lengths = {0, 10, 64, 4096, size / 2, size - 1};
    for (const std::uintmax_t length : lengths) {
        const TempDirectory dir;
        const std::string copy = dir.path() + "/position/libtruncated.so";
        std::filesystem::create_directories(dir.path() + "/position");
        std::filesystem::copy_file(good, copy);
        std::filesystem::resize_file(copy, length);
        setPluginPath({dir.path()});
        // One log per length, so a warning about an earlier copy cannot satisfy the check for this
        // one.
        const WarningLog log;

        EXPECT_FALSE(listed(copy)) << length;
        EXPECT_EQ(ZGeoPositionInfoSource::createSource("testpos", nullptr), nullptr) << length;
        EXPECT_TRUE(log.mentions(copy)) << length << "\n" << log.all();
        EXPECT_FALSE(isLoaded(copy)) << length;
    }
}

// A copy of `library` in `directory`/position/ built, as it says, for another
// machine: its metadata reads as before, the dynamic linker refuses it.
std::string foreignMachineCopy(const std::string &library, const std::string &directory)
{
    // Has to come first, since copy_file does not create missing directories.
    std::filesystem::create_directories(directory + "/position");
    const std::string copy = directory + "/position/libforeign.so";
    std::filesystem::copy_file(library, copy);
    // Marks the copy and not `library`, which other tests and the fallback itself still need
    // intact.
    zutest::markForAnotherMachine(copy);
    return std::filesystem::canonical(copy).string();
}

TEST(PluginDiscovery, APluginThatCannotBeLoadedFallsBackToTheNextOne)
{
    const TempDirectory dir;
    const std::string broken = foreignMachineCopy(variantLibrary("good"), dir.path());
    // Same priority: the broken copy comes first, being first in the path.
    setPluginPath({dir.path(), variantDirectory("good")});
    // Shows that the copy passes the search; the failure tested below therefore comes from loading
    // it and not from skipping it.
    ASSERT_TRUE(listed(broken));
    const WarningLog log;

    std::unique_ptr<ZGeoPositionInfoSource> source(
        ZGeoPositionInfoSource::createSource("testpos", nullptr));
    ASSERT_NE(source, nullptr) << log.all();
    EXPECT_EQ(source->objectName(), ZString("good"));
    // The text runs across the closing quote of the path, which ties the failure to the broken
    // copy and not merely to some library.
    EXPECT_TRUE(log.mentions(broken + "\" cannot be loaded")) << log.all();
    EXPECT_TRUE(log.mentions("Falling back to the position plug-in \"" + variantLibrary("good")))
        << log.all();

    std::unique_ptr<ZGeoPositionInfoSource> fallback(
        ZGeoPositionInfoSource::createDefaultSource(nullptr));
    ASSERT_NE(fallback, nullptr) << log.all();
    EXPECT_EQ(fallback->objectName(), ZString("good"));

    // Nothing to fall back to: no source, and no claim that none is offered.
    setPluginPath({dir.path()});
    // Installed while `log` still lives, so from here on `log` collects nothing. The two are
    // destroyed in reverse order, which restores the handlers correctly.
    const WarningLog alone;
    EXPECT_EQ(ZGeoPositionInfoSource::createSource("testpos", nullptr), nullptr);
    EXPECT_FALSE(alone.mentions("No position plug-in offers")) << alone.all();
}

// Two libraries with the same metadata, one of this build's ELF class and one
// of the other: the dynamic linker would refuse the second, so it is not
// offered at all.
TEST(PluginDiscovery, OnlyLibrariesOfTheBuildsOwnClassAreListed)
{
    const TempDirectory dir;
    const MetaDataBlockWriter block = pluginBlock({});
    // The writer's array has a fixed 1024 bytes, of which only the first block.size are the block;
    // the unused rest must not get into the section.
    const std::vector<uint8_t> metaData(
        block.bytes.begin(), block.bytes.begin() + static_cast<std::ptrdiff_t>(block.size));
    std::vector<std::string> paths;
    for (const ElfLayout *layout : {&nativeLayout, &otherLayout}) {
        // Both files get the same machine and byte order, so the ELF class is the only difference
        // that can decide whether they are listed.
        SyntheticElf elf(*layout, false, EM_ARM);
        elf.addSection(".zumetadata", metaData);
        const std::string name = std::string("position/lib") + layout->label + ".so";
        paths.push_back(std::filesystem::canonical(dir.write(name, elf.build())).string());
    }
    setPluginPath({dir.path()});
    const WarningLog log;

    EXPECT_TRUE(listed(paths[0])) << log.all();
    EXPECT_FALSE(listed(paths[1]));
    EXPECT_TRUE(log.mentions("\"" + paths[1] + "\" is a " + otherLayout.label + " ELF file"))
        << log.all();
}

TEST(PluginDiscovery, SearchesPluginPathEntriesThenTheFrameworkDirectory)
{
    const WarningLog log;
    // Seven entries: four empty ones, skipped, one relative one, skipped with a warning, and two
    // absolute ones. With the framework's directory that makes the three results expected below.
    // The /opt directories need not exist, as only the list of paths is checked.
    setenv("ZU_PLUGIN_PATH", "::/opt/a:relative/dir::/opt/b:", 1);
    const std::vector<ZString> directories = ZPositionPluginLoader::searchDirectories();
    ASSERT_EQ(directories.size(), 3u);
    EXPECT_EQ(directories[0], ZString("/opt/a/position"));
    EXPECT_EQ(directories[1], ZString("/opt/b/position"));
    // Beside the framework's lib/ directory, where this library was loaded from.
    EXPECT_EQ(std::filesystem::weakly_canonical(directories[2].toStdString()),
              std::filesystem::weakly_canonical(std::string(ZU_BUILD_DIR) + "/plugins/position"));
    EXPECT_TRUE(log.mentions("relative/dir")) << log.all();

    // Without the variable only the framework's directory remains.
    unsetenv("ZU_PLUGIN_PATH");
    EXPECT_EQ(ZPositionPluginLoader::searchDirectories().size(), 1u);
}

} // namespace
