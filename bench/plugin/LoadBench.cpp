// Loading the plug-in: dlopen alone against dlopen through the metadata, the
// root object and createPositionSource to a ready source, and against the
// framework's whole road by name (discovery, metadata section, load, factory).
// A library stays loaded once opened and its first-use costs happen once, so
// every iteration is a fresh child process (forked from this one, with the
// framework's libraries already mapped, as in an application that links them)
// that times itself and reports through a pipe. The bus connection is made
// (Hello answered) in the child before the clock starts: that cost belongs to
// the application. What remains on the bus is the Manager proxy's one owner
// look-up (GetNameOwner, a round trip) and the owner-tracking match.
// Discovery alone: the loader's search over a plug-in path of many plug-in
// files (hard links of the built plug-in), per file.
// Run under the simulator, which the source's Manager proxy talks to.
#include <benchmark/benchmark.h>

#include "BenchClock.h"

#include <zu/core/ZCoreApplication.h>
#include <zu/dbus/ZDBusConnection.h>
#include <zu/positioning/ZGeoPositionInfoSource.h>
#include <zu/positioning/ZGeoPositionInfoSourceFactory.h>
#include <zu/positioning/ZPositionPluginLoader.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {
constexpr const char *pluginPath = ZU_BUILD_DIR "/plugins/position/libzuposition_geoclue2.so";
int g_argc = 0;
char **g_argv = nullptr;

enum class Road
{
    DlopenOnly,
    DlopenToSource,
    CreateSourceByName
};

// dlopen, the metadata block checked by the framework's parser, the root
// object, its factory by the interface identifier, and one source.
bool openToSource(ZObject *parent)
{
    void *library = dlopen(pluginPath, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return false;
    using Query = const unsigned char *(*)();
    using Instance = ZObject *(*)();
    const auto query = reinterpret_cast<Query>(dlsym(library, "zu_plugin_query_metadata"));
    const auto instance = reinterpret_cast<Instance>(dlsym(library, "zu_plugin_instance"));
    if (!query || !instance || !ZPositionPluginLoader::parseMetaData(query(), 192))
        return false;
    ZObject *root = instance();
    auto *factory = root ? static_cast<ZGeoPositionInfoSourceFactory *>(
                               root->metacast(ZGeoPositionInfoSourceFactory_iid))
                         : nullptr;
    return factory && factory->createPositionSource(parent);
}

int64_t timeRoad(Road road)
{
    ZCoreApplication app(g_argc, g_argv);
    // The unique name waits for the daemon's Hello reply: connected for real.
    if (road != Road::DlopenOnly && ZDBusConnection::systemBus().baseService().isEmpty())
        return -1;
    const int64_t start = monotonicNs();
    bool ok = false;
    switch (road) {
    case Road::DlopenOnly:
        ok = dlopen(pluginPath, RTLD_NOW | RTLD_LOCAL) != nullptr;
        break;
    case Road::DlopenToSource:
        ok = openToSource(&app);
        break;
    case Road::CreateSourceByName:
        ok = ZGeoPositionInfoSource::createSource(ZString("geoclue2"), &app) != nullptr;
        break;
    }
    const int64_t end = monotonicNs();
    return ok ? end - start : -1;
}

// One fresh process; its time in nanoseconds or -1.
int64_t forked(Road road)
{
    int fds[2];
    if (pipe(fds) < 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const int64_t ns = timeRoad(road);
        // _exit: no destructors, so no last-position file and nothing unloaded.
        _exit(write(fds[1], &ns, sizeof ns) == sizeof ns ? 0 : 1);
    }
    close(fds[1]);
    int64_t ns = -1;
    if (pid < 0 || read(fds[0], &ns, sizeof ns) != sizeof ns)
        ns = -1;
    close(fds[0]);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    return ns;
}

void runRoad(benchmark::State &state, Road road)
{
    for (auto _ : state) {
        const int64_t ns = forked(road);
        if (ns < 0) {
            state.SkipWithError("the child could not load the plug-in or make a source");
            break;
        }
        state.SetIterationTime(static_cast<double>(ns) * 1e-9);
    }
}

void BM_DlopenOnly(benchmark::State &state)
{
    runRoad(state, Road::DlopenOnly);
}
void BM_DlopenToReadySource(benchmark::State &state)
{
    runRoad(state, Road::DlopenToSource);
}
void BM_CreateSourceByName(benchmark::State &state)
{
    runRoad(state, Road::CreateSourceByName);
}

// A directory of `count` plug-in files as ZU_PLUGIN_PATH/position, gone at the end.
class PluginPathOfCopies
{
public:
    explicit PluginPathOfCopies(int count)
    {
        char pattern[] = "/tmp/zu-bench-discovery.XXXXXX";
        if (!mkdtemp(pattern))
            return;
        m_root = pattern;
        const std::filesystem::path position = m_root / "position";
        std::error_code error;
        std::filesystem::create_directory(position, error);
        for (int i = 0; i < count && !error; ++i)
            std::filesystem::create_hard_link(
                pluginPath, position / ("libcopy" + std::to_string(i) + ".so"), error);
        m_ok = !error;
    }
    ~PluginPathOfCopies()
    {
        std::error_code ignored;
        if (!m_root.empty())
            std::filesystem::remove_all(m_root, ignored);
    }
    PluginPathOfCopies(const PluginPathOfCopies &) = delete;
    PluginPathOfCopies &operator=(const PluginPathOfCopies &) = delete;
    bool ok() const { return m_ok; }
    std::string path() const { return m_root.string(); }

private:
    std::filesystem::path m_root;
    bool m_ok = false;
};

// Microseconds per file: the loader reads each file's section table and names
// and its metadata section; the framework's own directory adds one more file.
void BM_DiscoveryPerFile(benchmark::State &state)
{
    constexpr int files = 1000;
    const PluginPathOfCopies copies(files);
    if (!copies.ok() || setenv("ZU_PLUGIN_PATH", copies.path().c_str(), 1) != 0) {
        state.SkipWithError("could not make the plug-in path of copies");
        return;
    }
    for (auto _ : state) {
        const int64_t start = monotonicNs();
        const std::size_t found = ZPositionPluginLoader::discover().size();
        const int64_t end = monotonicNs();
        if (found != files + 1) {
            state.SkipWithError("discovery did not find every copy");
            break;
        }
        state.SetIterationTime(static_cast<double>(end - start) * 1e-9 / (files + 1));
    }
    unsetenv("ZU_PLUGIN_PATH");
}

BENCHMARK(BM_DlopenOnly)->Iterations(40)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DlopenToReadySource)->Iterations(40)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CreateSourceByName)->Iterations(40)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DiscoveryPerFile)->Iterations(10)->UseManualTime()->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char **argv)
{
    g_argc = argc;
    g_argv = argv;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
