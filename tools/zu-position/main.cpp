// zu-position: prints positions from the framework's position plug-ins.
#include "LogCapture.h"
#include "Options.h"
#include "PositionOutput.h"
#include "QueryModes.h"
#include "SourceAccess.h"
#include "UpdateSession.h"

#include <zu/core/ZCoreApplication.h>

#include <csignal>

namespace {

int runWithSource(const Options &options, ZGeoPositionInfoSource *source,
                  const PositionOutput &output, const LogCapture &log)
{
    switch (options.mode) {
    case Options::Mode::Supported:
        return QueryModes::printSupported(options, source, output, log);
    case Options::Mode::Last:
        return QueryModes::printLast(options, source, output);
    case Options::Mode::Once:
    case Options::Mode::Follow:
    case Options::Mode::List:
        break;
    }
    UpdateSession session(options, source, output, log);
    return session.run();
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
    ZGeoPositionInfoSource *source = SourceAccess::open(options, &app, log);
    if (!source)
        return ExitFailure;
    const int status = runWithSource(options, source, output, log);
    output.finish(); // a complete document even if closing the source is cut short
    SourceAccess::close(source);
    return status;
}
