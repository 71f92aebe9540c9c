#include "SourceAccess.h"

#include "TerminalText.h"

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

// How long the end of a run waits for the bus to take its last messages (the
// Stop of the client): the program ends promptly even on a bus that takes in
// nothing.
constexpr int flushLimitMs = 500;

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
    std::fprintf(stderr, "zu-position: %s\n", TerminalText::escaped(reason).c_str());
    std::fflush(stderr);
}

ZGeoPositionInfoSource *open(const Options &options, ZObject *parent, LogCapture &log)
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
    log.follow(source);
    if (options.intervalMs)
        source->setUpdateInterval(*options.intervalMs);
    source->setPreferredPositioningMethods(options.methods);
    return source;
}

Advice::Diagnosis diagnose(const Options &options, ZGeoPositionInfoSource::Error code,
                           const LogCapture &log)
{
    if (std::optional<Advice::Diagnosis> advice = Advice::failureReason(options, log))
        return *std::move(advice);
    std::string reason = "position source \"" + options.provider +
                         "\" reported an error: " + errorName(code) + " (" + std::to_string(code) +
                         ")";
    // The report has the error's name and message apart, where the plug-in's
    // record may run them together.
    if (const std::optional<std::string> failed = Advice::reportedFailure(options, log))
        reason += ": " + *failed;
    else if (!log.lastProblem().empty())
        reason += ": " + log.lastProblem();
    return {"service-error", reason};
}

void close(ZGeoPositionInfoSource *source, LogCapture &log)
{
    log.sayProblemsFromNow();
    // What is still queued for the source (updates that came after the
    // answer) is dropped with it, not handled: the run has its result.
    delete source;
    // The source's last Stop goes out here; if it cannot, the service ends the
    // client when our connection closes, so this is worth a line, not a status.
    ZDBusConnection bus = ZDBusConnection::systemBus();
    if (bus.isConnected() && !bus.flush(flushLimitMs))
        reportFailure("could not write the last messages to the system bus: " +
                      bus.lastError().message().toStdString());
}

} // namespace SourceAccess
