#include "SourceAccess.h"

#include "Advice.h"

#include <zu/core/ZCoreApplication.h>
#include <zu/dbus/ZDBusConnection.h>
#include <zu/positioning/ZPositionPluginLoader.h>

#include <cstdio>
#include <optional>

namespace {

const char *errorName(ZGeoPositionInfoSource::Error code)
{
    switch (code) {
    case ZGeoPositionInfoSource::AccessError:
        return "access error";
    case ZGeoPositionInfoSource::ClosedError:
        return "closed";
    case ZGeoPositionInfoSource::UnknownSourceError:
        return "unknown error";
    case ZGeoPositionInfoSource::NoError:
        return "no error";
    }
    return "unknown error";
}

std::string providersFound()
{
    std::string names;
    for (const ZString &name : ZGeoPositionInfoSource::availableSources())
        names += (names.empty() ? "" : ", ") + name.toStdString();
    return names.empty() ? "none" : names;
}

} // namespace

namespace SourceAccess {

void reportFailure(const std::string &reason)
{
    std::fprintf(stderr, "zu-position: %s\n", reason.c_str());
    std::fflush(stderr);
}

ZGeoPositionInfoSource *open(const Options &options, ZObject *parent, const LogCapture &log)
{
    ZGeoPositionInfoSource *source =
        ZGeoPositionInfoSource::createSource(ZString(options.provider), parent);
    if (!source) {
        std::string reason = "no position source \"" + options.provider +
                             "\" could be made (providers found: " + providersFound() + ")";
        if (!log.lastProblem().empty())
            reason += ": " + log.lastProblem();
        reportFailure(reason);
        return nullptr;
    }
    if (options.intervalMs)
        source->setUpdateInterval(*options.intervalMs);
    source->setPreferredPositioningMethods(options.methods);
    return source;
}

std::string errorReason(const Options &options, ZGeoPositionInfoSource::Error code,
                        const LogCapture &log)
{
    if (const std::optional<std::string> advice = Advice::failureReason(options, log))
        return *advice;
    std::string reason = "position source \"" + options.provider +
                         "\" reported an error: " + errorName(code) + " (" + std::to_string(code) +
                         ")";
    if (!log.lastProblem().empty())
        reason += ": " + log.lastProblem();
    return reason;
}

void close(ZGeoPositionInfoSource *source)
{
    ZCoreApplication::processEvents();
    delete source;
    ZDBusConnection::systemBus().flush();
}

} // namespace SourceAccess
