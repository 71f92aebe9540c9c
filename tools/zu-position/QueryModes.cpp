#include "QueryModes.h"

#include "SourceAccess.h"

#include <zu/positioning/ZGeoPositionInfoSource.h>
#include <zu/positioning/ZPositionPluginLoader.h>

#include <optional>
#include <vector>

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
    if (failure) {
        output.error(*failure);
        SourceAccess::reportFailure(SourceAccess::errorReason(options, *failure, log));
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
    const ZGeoPositionInfo last = source->lastKnownFix(options.satelliteOnly);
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
        if (!output.plugin(plugin)) {
            SourceAccess::reportFailure("cannot write to standard output");
            return ExitFailure;
        }
    }
    return ExitOk;
}

} // namespace QueryModes
