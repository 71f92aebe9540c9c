#include "QueryModes.h"

#include "Advice.h"
#include "SourceAccess.h"

#include <zu/core/ZDataStream.h>
#include <zu/core/ZFile.h>
#include <zu/core/ZQuitRequest.h>
#include <zu/core/ZStandardPaths.h>
#include <zu/positioning/ZGeoPositionInfoSource.h>
#include <zu/positioning/ZPositionPluginLoader.h>

#include <dlfcn.h>
#include <optional>
#include <vector>

namespace {

// The geoclue2 plug-in's last-position file in the user's data directory.
constexpr const char *lastPositionFileName = "/zuposition-geoclue2";

int printLastPosition(const Options &options, const ZGeoPositionInfo &last,
                      const PositionOutput &output)
{
    if (!last.isValid()) {
        SourceAccess::reportFailure(options.satelliteOnly ? "no satellite-grade last position"
                                                          : "no last known position");
        return ExitNoPosition;
    }
    if (!output.position(last)) {
        SourceAccess::reportFailure("cannot write to standard output");
        return ExitFailure;
    }
    return ExitOk;
}

// Loads the library the way the framework's loader does, to learn whether it
// can be; nullopt when it can. A plug-in runs no code when it is loaded.
std::optional<std::string> loadError(const ZPositionPluginMetaData &plugin)
{
    void *library = dlopen(plugin.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char *error = dlerror();
        return std::string(error ? error : "unknown error");
    }
    dlclose(library);
    return std::nullopt;
}

// The reason for a query that ended without the service's answer, when it
// ended that way: by a signal, or by --timeout.
std::optional<std::string> unansweredReason(const Options &options)
{
    if (ZQuitRequest::isRequested())
        return std::string("interrupted before the location service answered");
    if (!ZQuitRequest::isPastDeadline())
        return std::nullopt;
    std::string reason =
        "no answer within the timeout of " + std::to_string(options.timeoutMs) + " ms";
    if (const std::optional<std::string> bus = Advice::busProblem(options))
        return reason + ": " + *bus;
    return reason + ": the location service did not answer in time; its log (journalctl -u "
                    "geoclue) says more";
}

} // namespace

namespace QueryModes {

int printSupported(const Options &options, ZGeoPositionInfoSource *source,
                   const PositionOutput &output, const LogCapture &log)
{
    // A source reports a failed query through its error signal, not the result.
    std::optional<ZGeoPositionInfoSource::Error> failure;
    const ZConnection watch =
        ZObject::connect(source, &ZGeoPositionInfoSource::error, source,
                         [&failure](ZGeoPositionInfoSource::Error code) { failure = code; });
    const uint32_t methods = source->supportedMethods();
    ZObject::disconnect(watch);
    // An answer that came in time stands, whatever came after it.
    const std::optional<std::string> unanswered =
        failure ? unansweredReason(options) : std::nullopt;
    if (unanswered) {
        output.timeout(*unanswered);
        SourceAccess::reportFailure(*unanswered);
        return ExitNoPosition;
    }
    if (failure) {
        const Advice::Diagnosis diagnosis = SourceAccess::diagnose(options, *failure, log);
        output.error(*failure, diagnosis.kind, diagnosis.reason);
        SourceAccess::reportFailure(diagnosis.reason);
        return ExitFailure;
    }
    if (!output.supported(methods)) {
        SourceAccess::reportFailure("cannot write to standard output");
        return ExitFailure;
    }
    return ExitOk;
}

int printLast(const Options &options, ZGeoPositionInfoSource *source, const PositionOutput &output)
{
    return printLastPosition(options, source->lastKnownFix(options.satelliteOnly), output);
}

int printStoredLast(const Options &options, const PositionOutput &output)
{
    ZGeoPositionInfo last;
    // The file keeps no fix quality: a position read from it is never
    // satellite-grade, as the plug-in's own answer says.
    if (!options.satelliteOnly) {
        ZString path = ZStandardPaths::writableLocation(ZStandardPaths::GenericDataLocation);
        path.append(lastPositionFileName);
        ZFile file(path);
        if (file.open(ZIODevice::ReadOnly)) {
            ZDataStream stream(&file);
            stream >> last;
        }
    }
    return printLastPosition(options, last, output);
}

int listPlugins(const PositionOutput &output)
{
    const std::vector<ZPositionPluginMetaData> plugins = ZPositionPluginLoader::discover();
    if (plugins.empty()) {
        std::string where;
        for (const ZString &directory : ZPositionPluginLoader::searchDirectories())
            where += (where.empty() ? "" : ", ") + directory.toStdString();
        SourceAccess::reportFailure("no position plug-ins found (searched: " +
                                    (where.empty() ? std::string("nothing") : where) + ")");
        return ExitFailure;
    }
    for (const ZPositionPluginMetaData &plugin : plugins) {
        if (!output.plugin(plugin, loadError(plugin))) {
            SourceAccess::reportFailure("cannot write to standard output");
            return ExitFailure;
        }
    }
    return ExitOk;
}

} // namespace QueryModes
