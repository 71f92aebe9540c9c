// zu-position: prints positions from the framework's position plug-ins.
#include "LogCapture.h"
#include "Options.h"
#include "PositionOutput.h"
#include "QueryModes.h"
#include "SourceAccess.h"
#include "UpdateSession.h"

#include <zu/core/ZCoreApplication.h>

#include <csignal>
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
    const PositionOutput output(options.format);
    if (options.mode == Options::Mode::List)
        return QueryModes::listPlugins(output);

    ZCoreApplication app(argc, argv);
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
    SourceAccess::close(source);
    return status;
}
