// zu-position: prints positions from the framework's position plug-ins.
#include "LogCapture.h"
#include "Options.h"
#include "PortalAdvice.h"
#include "PositionOutput.h"
#include "QueryModes.h"
#include "SignalWatcher.h"
#include "SourceAccess.h"
#include "UpdateSession.h"

#include <zu/core/ZCoreApplication.h>
#include <zu/core/ZQuitRequest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// The modes that answer at once.
int runQuery(const Options &options, ZGeoPositionInfoSource *source, const PositionOutput &output,
             const LogCapture &log)
{
    return options.mode == Options::Mode::Supported
               ? QueryModes::printSupported(options, source, output, log)
               : QueryModes::printLast(options, source, output);
}

bool followsUpdates(const Options &options)
{
    return options.mode == Options::Mode::Once || options.mode == Options::Mode::Follow;
}

// --supported waits for one bus read: --timeout bounds it, and a signal cuts
// it short (the watcher's handler makes the framework's quit request), from
// before the source is made, which may wait for the bus too.
bool boundQuery(const Options &options, SignalWatcher &signals, ZObject &context)
{
    if (options.timeoutMs > 0)
        ZQuitRequest::setDeadline(ZQuitRequest::Clock::now() +
                                  std::chrono::milliseconds(options.timeoutMs));
    if (signals.start(&context, [](int) {}))
        return true;
    SourceAccess::reportFailure(std::string("cannot watch for signals: ") + std::strerror(errno));
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    const ParsedCommandLine parsed = parseCommandLine(argc, argv);
    if (!parsed.options)
        return parsed.exitStatus;
    const Options &options = *parsed.options;

    // A closed standard output is reported as a failed write, not by a signal
    // that would lose the last position.
    std::signal(SIGPIPE, SIG_IGN);

    LogCapture log(options.verbose);
    const PositionOutput output(options.format, options.withCached);
    if (options.mode == Options::Mode::List)
        return QueryModes::listPlugins(output);
    // A file is all there is to read: no source, no bus.
    if (options.mode == Options::Mode::Last && options.provider == "geoclue2") {
        const int status = QueryModes::printStoredLast(options, output);
        output.finish();
        return status;
    }

    if (options.verbose && options.provider == "geoclue2")
        std::fprintf(stderr, "zu-position: %s\n", PortalAdvice::roadLine().c_str());
    ZCoreApplication app(argc, argv);
    SignalWatcher querySignals;
    ZObject queryContext;
    if (options.mode == Options::Mode::Supported &&
        !boundQuery(options, querySignals, queryContext))
        return ExitFailure;
    // Limits and signals hold from before the source is made: making it waits
    // for the bus.
    std::optional<UpdateSession> session;
    if (followsUpdates(options)) {
        session.emplace(options, output, log);
        session->limitRunTime();
        if (!session->watchSignals())
            return ExitFailure;
    }
    ZGeoPositionInfoSource *source = SourceAccess::open(options, &app, log);
    if (!source)
        return ExitFailure;
    const int status = session ? session->run(source) : runQuery(options, source, output, log);
    output.finish(); // a complete document even if closing the source is cut short
    SourceAccess::close(source, log);
    return status;
}
