/*
 * Turns argv into an Options value or into a status to exit with. parseCommandLine builds a CLI11
 * app whose options write by reference into Options and the interim Choices, so both must live
 * until the parse is over. The mode flags are added before the settings, because the settings need
 * their CLI::Option pointers to say what they depend on or exclude. After a good parse,
 * applyChoices settles mode, format, methods and count. A usage error, --help and --version arrive
 * as exceptions and leave through endedEarly, with no options.
 */
#include "Options.h"

#include <zu/positioning/ZGeoPositionInfoSource.h>

#include <CLI/CLI.hpp>

#include <climits>
#include <cstdio>
#include <iostream>
#include <map>
#include <vector>

namespace {

// The keys must match the IsMember list of --methods: applyChoices looks the word up with at(),
// which throws for a word that passes the check but has no entry here.
const std::map<std::string, uint32_t> methodNames = {
    {"all", ZGeoPositionInfoSource::AllPositioningMethods},
    {"satellite", ZGeoPositionInfoSource::SatellitePositioningMethods},
    {"non-satellite", ZGeoPositionInfoSource::NonSatellitePositioningMethods},
    {"none", ZGeoPositionInfoSource::NoPositioningMethods},
};

struct ModeFlags
{
    bool once = false;
    bool follow = false;
    bool supported = false;
    bool last = false;
    bool list = false;

    // At most one flag is set after a successful parse, so the order of these tests decides
    // nothing then. `once` is not tested: --once and no mode flag at all both reach the last
    // return.
    Options::Mode mode() const
    {
        if (follow)
            return Options::Mode::Follow;
        if (supported)
            return Options::Mode::Supported;
        if (last)
            return Options::Mode::Last;
        if (list)
            return Options::Mode::List;
        return Options::Mode::Once;
    }
};

// A range written with the option's own limits, so that a refused value gets
// a short line ("Value -1 not in range 0 to 2147483647"), not a double's
// maximum written out in full. The check and both texts are CLI::Range<int>'s;
// made here instead because its constructor writes the description through a
// std::stringstream, which cost every start more than the rest of the
// option's set-up.
CLI::Validator intRange(int low, int high)
{
    return CLI::Validator(
        [low, high](std::string &input) {
            int value = 0;
            // The conversion comes first, so that text which is no int, or too large for one, is
            // refused before `value` is compared. For limits 1 and 2147483647, "0" converts but is
            // below `low`, and the text becomes "Value 0 not in range 1 to 2147483647".
            if (!CLI::detail::lexical_cast(input, value) || value < low || value > high)
                return "Value " + input + " not in range " + std::to_string(low) + " to " +
                       std::to_string(high);
            // To CLI11 an empty string from a validator means that the value is accepted; any
            // other string is the error text.
            return std::string();
        },
        "INT in [" + std::to_string(low) + " - " + std::to_string(high) + "]");
}

constexpr const char *exitStatusHelp =
    "Exit status:\n"
    "  0  printed what was asked (also --follow ended by SIGINT, SIGTERM, SIGHUP or\n"
    "     another signal that ends a program, see the man page)\n"
    "  1  the source reported an error, or none could be made\n"
    "  2  usage error\n"
    "  3  no answer: a single update or --supported timed out or was interrupted,\n"
    "     or --last had no position";

// --help and --version print to standard output; a failed write is a failure.
bool flushedStandardOutput()
{
    // The stream goes first, since by default it passes its text on to stdio, whose buffer is then
    // emptied by fflush. ferror also catches a write that failed earlier, which a later fflush
    // with nothing left to write would not report.
    std::cout.flush();
    return std::cout.good() && std::fflush(stdout) == 0 && !std::ferror(stdout);
}

// The mode flags exclude one another.
void makeExclusive(const std::vector<CLI::Option *> &flags)
{
    for (CLI::Option *flag : flags) {
        for (CLI::Option *other : flags) {
            // CLI11 throws when an option is told to exclude itself, so the pair of a flag with
            // itself is left out.
            if (flag != other)
                flag->excludes(other);
        }
    }
}

// The values that become Options only once the whole line has been read.
struct Choices
{
    ModeFlags modes;
    std::string methods = "all";
    // Whether --count was given is not read from this 0 but asked of the app after the parse.
    unsigned count = 0;
    bool json = false;
    bool gpx = false;
};

// The mode flags, which other options refer to.
struct ModeOptions
{
    // The app owns these options; the pointers are good only as long as it lives.
    CLI::Option *follow;
    CLI::Option *supported;
    CLI::Option *last;
    CLI::Option *list;
};

// `modes` is written during the parse, not here. --once is missing from the result because no
// setting depends on it or excludes it.
ModeOptions addModeFlags(CLI::App &app, ModeFlags &modes)
{
    auto *once = app.add_flag("--once", modes.once, "one position, then exit (the default mode)");
    auto *follow =
        app.add_flag("--follow", modes.follow,
                     "continuous updates until --count positions or SIGINT/SIGTERM/SIGHUP");
    auto *supported = app.add_flag("--supported", modes.supported,
                                   "print the supported positioning methods and exit");
    auto *last = app.add_flag("--last", modes.last, "print the last known position and exit");
    auto *list = app.add_flag("--list", modes.list,
                              "list the position plug-ins found, with provider, priority and path");
    makeExclusive({once, follow, supported, last, list});
    return {follow, supported, last, list};
}

void addSettings(CLI::App &app, Options &options, Choices &choices, const ModeOptions &modes)
{
    app.add_option("--provider", options.provider, "the position provider")->capture_default_str();
    app.add_option("--timeout", options.timeoutMs,
                   "timeout in ms of a single update or of --supported (0: the source's own)")
        ->check(intRange(0, INT_MAX))
        ->capture_default_str();
    // There is no default to show in the help: without the option, intervalMs stays empty, which
    // differs from a given 0.
    app.add_option("--interval", options.intervalMs, "update interval in ms set on the source")
        ->check(intRange(0, INT_MAX));
    app.add_option("--methods", choices.methods, "preferred positioning methods")
        ->check(CLI::IsMember({"all", "satellite", "non-satellite", "none"}))
        ->capture_default_str();
    // The range starts at 1, so a given count is never 0, and its upper end fits both the int of
    // the check and the unsigned field.
    app.add_option("--count", choices.count,
                   "with --follow, exit after N positions from the service (the kept one that may "
                   "come first is not counted)")
        ->check(intRange(1, INT_MAX))
        ->needs(modes.follow);
    app.add_flag("--satellite-only", options.satelliteOnly, "with --last: satellite-grade only")
        ->needs(modes.last);
    auto *jsonFlag = app.add_flag("--json", choices.json, "JSON Lines instead of text");
    auto *gpxFlag = app.add_flag("--gpx", choices.gpx,
                                 "one GPX 1.1 track instead of lines (--once, --follow, --last)");
    // excludes() returns the option it was called on, so all three exclusions belong to --gpx.
    gpxFlag->excludes(jsonFlag)->excludes(modes.supported)->excludes(modes.list);
    app.add_flag("--with-cached", options.withCached,
                 "with --gpx: the position kept from an earlier run as a point too")
        ->needs(gpxFlag);
    app.add_flag("--verbose", options.verbose, "the plug-in's debug log on standard error");
}

// After --help or --version (printed by CLI11, status 0) or a usage error.
ParsedCommandLine endedEarly(const CLI::App &app, const CLI::ParseError &error)
{
    // exit() prints the help, the version or the error, and returns 0 only for the first two.
    // CLI11's own error codes are replaced by ExitUsage, the status that scripts know.
    if (app.exit(error) != 0)
        return {std::nullopt, ExitUsage};
    if (!flushedStandardOutput()) {
        std::fputs("zu-position: cannot write to standard output\n", stderr);
        return {std::nullopt, ExitFailure};
    }
    return {std::nullopt, ExitOk};
}

// Runs only after a successful parse, when the checks and exclusions have already held.
void applyChoices(Options &options, const Choices &choices, bool countGiven)
{
    options.mode = choices.modes.mode();
    options.format = choices.json ? Options::Format::Json : Options::Format::Text;
    // --json and --gpx exclude each other, so this never overrides a JSON choice.
    if (choices.gpx)
        options.format = Options::Format::Gpx;
    options.methods = methodNames.at(choices.methods);
    // Without --count the optional stays empty, so that no count can be told from a number.
    if (countGiven)
        options.count = choices.count;
}

} // namespace

ParsedCommandLine parseCommandLine(int argc, char **argv)
{
    CLI::App app{"Prints positions from a position plug-in of the Zu framework.", "zu-position"};
    app.set_version_flag("--version", std::string("zu-position " ZU_POSITION_VERSION));
    app.footer(exitStatusHelp);

    Options options;
    Choices choices;
    const ModeOptions modes = addModeFlags(app, choices.modes); // first in --help
    addSettings(app, options, choices, modes);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &error) {
        return endedEarly(app, error);
    }
    applyChoices(options, choices, app.count("--count") > 0);
    return {options, ExitOk};
}
