/*
 * Finds position plug-ins by reading metadata out of their files, and loads a library only when a
 * source is requested from it. discover() walks the directories from searchDirectories(), turns
 * their entries into canonical paths, has inspect() read and parse each section, and returns the
 * accepted records by falling priority. A record carries its path and raw section bytes on to
 * createSource(), which opens the library, compares those bytes with what the loaded code reports
 * and then asks its factory for a source. A candidate that fails a check costs a warning and the
 * search goes on.
 */
#include <zu/positioning/ZPositionPluginLoader.h>

#include "ZElfSectionReader.h"
#include "ZPluginMetaDataParser.h"
#include "ZPositioningLogging.h"

#include <zu/core/ZDebug.h>
#include <zu/core/ZEnvironment.h>
#include <zu/core/ZObject.h>
#include <zu/positioning/ZGeoPositionInfoSource.h>
#include <zu/positioning/ZGeoPositionInfoSourceFactory.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <memory>
#include <set>
#include <utility>

namespace {

constexpr const char *SectionName = ".zumetadata";
constexpr std::size_t MaxSectionSize = std::size_t{64} * 1024;

void warnSkipped(const std::string &path, const std::string &why)
{
    zCWarning(zuPositioningLog()) << "Position plug-in" << ZString::fromUtf8(path)
                                  << (why + "; skipped").c_str();
}

void warnLoad(const ZPositionPluginMetaData &plugin, const char *what,
              const ZString &detail = ZString())
{
    if (detail.isEmpty()) {
        zCWarning(zuPositioningLog()) << "Position plug-in" << plugin.path << what;
    } else {
        zCWarning(zuPositioningLog()) << "Position plug-in" << plugin.path << what << detail;
    }
}

// The directory that holds this library, from the dynamic linker's record of it.
std::string frameworkLibraryDirectory()
{
    Dl_info info;
    // The address passed in must belong to a function of this library, since dladdr reports the
    // file that contains it. "/opt/zu/lib/libx.so" gives "/opt/zu/lib"; a failed lookup or a name
    // without a slash gives an empty string, and searchDirectories() then leaves the framework's
    // directory out.
    if (dladdr(reinterpret_cast<const void *>(&zuPositioningLog), &info) == 0 || !info.dli_fname)
        return {};
    const std::string file = info.dli_fname;
    const std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

struct DirectoryCloser
{
    // unique_ptr calls its deleter only for a non-null pointer, so closedir does not run after a
    // failed opendir.
    void operator()(DIR *dir) const { closedir(dir); }
};

// Returns an empty string when the path cannot be resolved, for example for a dangling link. Given
// a null buffer, realpath allocates the result with malloc, hence the release through free.
std::string canonicalPath(const std::string &path)
{
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr),
                                                         &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

// The *.so entries of a directory by their canonical paths, in the order of
// their names so that the search order is stable. The directory is resolved
// once; only an entry that may be a symbolic link is resolved on its own
// (realpath costs a readlink per path component, and the search looks at
// every file).
std::vector<std::string> libraryFiles(const std::string &directory)
{
    std::vector<std::pair<std::string, bool>> entries; // name, surely a regular file
    {
        const std::unique_ptr<DIR, DirectoryCloser> dir(opendir(directory.c_str()));
        if (!dir)
            return {}; // a missing directory is normal
        while (const dirent *entry = readdir(dir.get())) {
            std::string name = entry->d_name;
            // The name must end in ".so" and have something before it: "libgps.so" passes, while
            // ".so" and "libgps.so.5" do not. File systems that report DT_UNKNOWN leave the flag
            // false, so such entries are resolved like links.
            if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0)
                entries.emplace_back(std::move(name), entry->d_type == DT_REG);
        }
    }
    std::sort(entries.begin(), entries.end());
    const std::string canonicalDirectory = canonicalPath(directory);
    std::vector<std::string> files;
    if (canonicalDirectory.empty())
        return files;
    // The root directory already ends in a slash; adding another would give "//a.so", which
    // discover() would not recognise as the same file as "/a.so".
    const std::string prefix = canonicalDirectory == "/" ? "/" : canonicalDirectory + '/';
    for (const auto &[name, regular] : entries) {
        std::string file = prefix + name;
        if (!regular)
            file = canonicalPath(file);
        if (!file.empty())
            files.push_back(std::move(file));
    }
    return files;
}

// Reads and checks one file without running its code. The raw bytes are kept in the record because
// createSource() refuses one without them; the path is left for discover() to fill in.
std::optional<ZPositionPluginMetaData> inspect(const std::string &file)
{
    std::string why;
    const std::optional<std::vector<uint8_t>> section =
        ZPositionPluginLoader::readMetaDataSection(ZString::fromUtf8(file), &why);
    if (!section) {
        warnSkipped(file, why);
        return std::nullopt;
    }
    std::optional<ZPositionPluginMetaData> plugin =
        ZPositionPluginLoader::parseMetaData(section->data(), section->size(), &why);
    if (!plugin) {
        warnSkipped(file, why);
        return std::nullopt;
    }
    plugin->metaData = *section;
    return plugin;
}

// Gives null when the library has no such symbol. The caller must name the symbol's true
// signature, as the cast cannot check it.
template <class Function> Function symbol(void *library, const char *name)
{
    return reinterpret_cast<Function>(dlsym(library, name));
}

// The plug-in's factory, after checking that the loaded library is the one
// whose metadata was read from the file.
ZGeoPositionInfoSourceFactory *factoryOf(void *library, const ZPositionPluginMetaData &plugin)
{
    using QueryMetaData = const unsigned char *(*)();
    using Instance = ZObject *(*)();
    const auto query = symbol<QueryMetaData>(library, "zu_plugin_query_metadata");
    const auto instance = symbol<Instance>(library, "zu_plugin_instance");
    if (!query || !instance) {
        warnLoad(plugin, "lacks the plug-in entry points; not used");
        return nullptr;
    }
    const unsigned char *block = query();
    // The entry point returns no length, so the section's size decides how many bytes are
    // compared, and the block must be at least that long. A file replaced since discover() with
    // different metadata is caught here, before instance() is called.
    if (!block || std::memcmp(block, plugin.metaData.data(), plugin.metaData.size()) != 0) {
        warnLoad(plugin, "returns metadata that differs from its .zumetadata section; not used");
        return nullptr;
    }
    ZObject *root = instance();
    auto *factory = root ? static_cast<ZGeoPositionInfoSourceFactory *>(
                               root->metacast(ZGeoPositionInfoSourceFactory_iid))
                         : nullptr;
    if (!factory)
        warnLoad(plugin, "has no position-source factory; not used");
    return factory;
}

} // namespace

std::optional<ZPositionPluginMetaData>
ZPositionPluginLoader::parseMetaData(const uint8_t *data, std::size_t size, std::string *why)
{
    return ZPluginMetaDataParser::parse(data, size, why);
}

std::optional<std::vector<uint8_t>> ZPositionPluginLoader::readMetaDataSection(const ZString &path,
                                                                               std::string *why)
{
    return ZElfSectionReader::readSection(path.toStdString(), SectionName, MaxSectionSize, why);
}

std::vector<ZString> ZPositionPluginLoader::searchDirectories()
{
    std::vector<ZString> directories;
    const std::string pluginPath = zEnvironmentVariable("ZU_PLUGIN_PATH").toStdString();
    std::size_t start = 0;
    // With "/a::/b" the pieces are "/a", an empty one that is skipped, and "/b". The last piece
    // ends at size 6, which sets start to 7 and ends the loop; an unset variable yields just one
    // empty piece.
    while (start <= pluginPath.size()) {
        std::size_t end = pluginPath.find(':', start);
        if (end == std::string::npos)
            end = pluginPath.size();
        const std::string entry = pluginPath.substr(start, end - start);
        start = end + 1;
        if (entry.empty())
            continue;
        // A relative entry would load code from wherever the program was started.
        if (entry.front() != '/') {
            zCWarning(zuPositioningLog())
                << "Ignoring the relative ZU_PLUGIN_PATH entry" << ZString::fromUtf8(entry);
            continue;
        }
        directories.push_back(ZString::fromUtf8(entry + "/position"));
    }
    const std::string libraryDirectory = frameworkLibraryDirectory();
    // Added last, so that on equal priority a plug-in from ZU_PLUGIN_PATH comes before one beside
    // the framework.
    if (!libraryDirectory.empty())
        directories.push_back(ZString::fromUtf8(libraryDirectory + "/../plugins/position"));
    return directories;
}

std::vector<ZPositionPluginMetaData> ZPositionPluginLoader::discover()
{
    std::vector<ZPositionPluginMetaData> plugins;
    std::set<std::string> seen; // one library reached through two directories counts once
    for (const ZString &directory : searchDirectories()) {
        for (const std::string &canonical : libraryFiles(directory.toStdString())) {
            // The path is recorded before inspection, so a rejected file is not read or warned
            // about again when another directory leads to it.
            if (!seen.insert(canonical).second)
                continue;
            std::optional<ZPositionPluginMetaData> plugin = inspect(canonical);
            if (!plugin)
                continue;
            plugin->path = ZString::fromUtf8(canonical);
            plugins.push_back(std::move(*plugin));
        }
    }
    // Stable, so that among equal priorities the search order decides.
    std::stable_sort(plugins.begin(), plugins.end(),
                     [](const ZPositionPluginMetaData &a, const ZPositionPluginMetaData &b) {
                         // Priorities 5, 10, 5 in search order become 10, then the first 5, then
                         // the second.
                         return a.priority > b.priority;
                     });
    return plugins;
}

// Returns null after a warning on every failure. RTLD_NOW makes unresolved symbols fail at dlopen
// instead of at a later call, and RTLD_LOCAL keeps the entry points, which have the same names in
// each plug-in, from being used to resolve symbols of libraries loaded later.
ZGeoPositionInfoSource *ZPositionPluginLoader::createSource(const ZPositionPluginMetaData &plugin,
                                                            ZObject *parent)
{
    if (plugin.metaData.empty()) {
        warnLoad(plugin, "was not inspected; not loaded");
        return nullptr;
    }
    // Never closed: the plug-in's root object and its sources may live as long
    // as the process, and code they point into must stay mapped.
    void *library = dlopen(plugin.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // dlerror clears its message when read and may return null, so it is called once and given
        // a fallback text.
        const char *error = dlerror();
        warnLoad(plugin, "cannot be loaded:", ZString::fromUtf8(error ? error : "unknown error"));
        return nullptr;
    }
    ZGeoPositionInfoSourceFactory *factory = factoryOf(library, plugin);
    if (!factory)
        return nullptr;
    ZGeoPositionInfoSource *source = factory->createPositionSource(parent);
    if (!source) {
        warnLoad(plugin, "made no position source");
        return nullptr;
    }
    // The name comes from the metadata's provider and replaces whatever the factory had set.
    source->m_sourceName = plugin.provider;
    return source;
}
