/*
 * Turns the command line into a SimOptions, or into an exit status when the program has to end at
 * once. SimOptions::parse first cuts off the command after --exec, then lets CLI11 read the
 * arguments before it into the options and a few raw texts. The raw texts are split and checked
 * last, as they need more than CLI11's own conversions. Usage errors found on the way are printed
 * and end in status 2.
 */
#include "options/SimOptions.h"

#include "control/CallLog.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

#ifndef ZU_VERSION
// Must stay a string literal: addOptions joins it to the program name by literal concatenation.
#define ZU_VERSION "unknown"
#endif
#ifndef ZU_DEMO_TRACK
#define ZU_DEMO_TRACK "/usr/share/doc/zu-geoclue-sim/examples/demo-track.gpx"
#endif

namespace geosim {

namespace {

// Where the installed package keeps the demo track, for the example in --help.
constexpr const char *demoTrackPath = ZU_DEMO_TRACK;

// The values that are split or checked once CLI11 has read them.
struct RawValues
{
    std::string position;
    std::string whitelist;
    // Owned by the CLI::App, so it is valid only while that lives; addOptions sets it before
    // applyRawValues reads it.
    CLI::Option *whitelistOption = nullptr;
};

// CLI11's ranges let NaN through (every comparison with it is false).
CLI::Validator finiteNumber()
{
    // An empty result means accepted, any other text is the error. Text that is no number reads as
    // 0 and passes here; the Range check used beside this one refuses it.
    return CLI::Validator(
        [](std::string &text) {
            const double value = std::strtod(text.c_str(), nullptr);
            return std::isfinite(value) ? std::string() : "not a finite number: " + text;
        },
        "FINITE");
}

// Everything after --exec is the command, given to execvp as it is. The
// number of the simulator's own arguments, or nullopt (reported) when --exec
// has no command.
std::optional<int> takeCommand(int argc, char **argv, std::vector<std::string> &command)
{
    // The first --exec wins, so a later one belongs to the command. With "sim --loop --exec ls -l"
    // the match is at i = 2: the command becomes "ls", "-l" and the result 2 covers "sim" and
    // "--loop".
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--exec") == 0) {
            command.assign(argv + i + 1, argv + argc);
            if (command.empty()) {
                std::cerr << "zu-geoclue-sim: --exec needs a command\n";
                return std::nullopt;
            }
            return i;
        }
    }
    // Without --exec every argument is the simulator's own and the command stays empty, which the
    // --session check in parse relies on.
    return argc;
}

// CLI11 keeps references to the members of options and raw and writes to them during app.parse, so
// both must still exist then. An option that is not given leaves the default from SimOptions in
// place.
void addOptions(CLI::App &app, SimOptions &options, RawValues &raw)
{
    app.set_version_flag("--version", "zu-geoclue-sim " ZU_VERSION);
    app.add_option("--bus", options.bus, "system (default), session or a D-Bus address");
    app.add_flag("--private", options.privateBus,
                 "serve on a new private system bus; prints DBUS_SYSTEM_BUS_ADDRESS=... first");
    auto *positionOption = app.add_option(
        "--position", raw.position,
        "a fixed position LAT,LON[,ALT[,ACCURACY]], published with the current time at "
        "once and every second (or --period), client or not");
    // The lower limit keeps out 0, with which the fixed position's timer would be due again at
    // once, without a pause. The upper one, 86400000 ms, is 24 hours.
    app.add_option("--period", options.periodMs,
                   "republish the fixed position every MS ms (default 1000)")
        ->check(CLI::Range(1u, 86400000u));
    auto *trackOption =
        app.add_option("--track", options.trackFile,
                       "replay a GPX or NMEA file; the replay pauses while no client runs");
    // A run has one source of fixes at most, so CLI11 refuses the two options together.
    positionOption->excludes(trackOption);
    app.add_option("--speed", options.speed,
                   "replay the track X times faster (TimeThreshold counts seconds of the replay)")
        ->check(finiteNumber())
        ->check(CLI::Range(1e-3, 1e6));
    app.add_flag("--loop", options.loop, "start the track again at its end");
    app.add_option("--deny", options.deniedDesktopIds,
                   "refuse Start for these desktop ids (one or more; may be repeated)");
    app.add_option("--source-level", options.sourceLevel,
                   "accuracy level of the fixes (default 8, exact); clients that request less "
                   "get none")
        ->check(CLI::Range(0u, 8u));
    // The target is an optional, so that a level of 0 given here differs from no level given.
    app.add_option("--accuracy-level", options.accuracyLevel,
                   "initial AvailableAccuracyLevel (0 to 8; default: the source level)")
        ->check(CLI::Range(0u, 8u));
    raw.whitelistOption = app.add_option(
        "--agent-whitelist", raw.whitelist,
        "comma-separated agent ids that AddAgent accepts (default geoclue-demo-agent)");
    app.add_option("--stale-after", options.staleAfterMs,
                   "remove Location objects older than the previous one after MS ms");
    app.add_flag("--require-agent", options.requireAgent,
                 "answer GetClient and CreateClient only once a peer of the caller's user has "
                 "called AddAgent, as GeoClue 2.6 does");
    app.add_flag("--verbose", options.verbose, "log every call to standard error");
    app.add_flag("--keep-data-home", options.keepDataHome,
                 "give the --exec command the caller's XDG_DATA_HOME instead of a private one");
    app.add_flag("--session", options.sessionBus,
                 "with --exec: give the command a private session bus as well "
                 "(DBUS_SESSION_BUS_ADDRESS), whose services, such as xdg-desktop-portal, ask the "
                 "simulator");
    // CLI11 never sees --exec, since takeCommand removes it first; the help text for it has to be
    // written here by hand.
    app.footer("--exec CMD ARGS...   run CMD (no shell) with DBUS_SYSTEM_BUS_ADDRESS set and "
               "a private XDG_DATA_HOME (removed at the end), and exit with its status; must "
               "come last (with --private the address line then goes to stderr)\n\n"
               "Example, with the installed demo track:\n  zu-geoclue-sim --private --track " +
               std::string(demoTrackPath) +
               " --speed 20 --exec zu-position --follow --count 10\n\n"
               "Without --position or --track no fix is served until one is published through "
               "the control interface.\nThe control interface's CallLog keeps the last " +
               std::to_string(CallLog::capacity) +
               " calls.\nSIGINT, SIGTERM and SIGHUP end "
               "the simulator.");
}

// The split whitelist and the checked position; false (reported) when the
// position is malformed.
bool applyRawValues(const RawValues &raw, SimOptions &options)
{
    // The count tells whether the option was given, which the text alone can't. A given list
    // replaces the default id instead of adding to it: "a,,b" gives a and b, and "," gives an
    // empty list.
    if (raw.whitelistOption->count() > 0) {
        options.agentWhitelist.clear();
        std::stringstream ids(raw.whitelist);
        for (std::string id; std::getline(ids, id, ',');) {
            if (!id.empty())
                options.agentWhitelist.push_back(id);
        }
    }
    // Empty text, as when the option is absent, leaves options.position unset.
    if (raw.position.empty())
        return true;
    options.position = parseFixedPosition(raw.position);
    if (options.position)
        return true;
    std::cerr << "zu-geoclue-sim: --position wants LAT,LON[,ALT[,ACCURACY]] with "
                 "latitude within ±90, longitude within ±180, accuracy >= 0\n";
    return false;
}

} // namespace

// Splits at the commas and wants each part to be one whole finite number. "52.5,13.4" gives no
// altitude and an accuracy of 0; "52.5,13.4,30,5" sets all four.
std::optional<FixedPosition> parseFixedPosition(const std::string &text)
{
    std::vector<double> numbers;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, ',')) {
        char *end = nullptr;
        const double value = std::strtod(part.c_str(), &end);
        // The test for an empty part is needed because strtod stops at the terminator of an empty
        // text too, so "1,,2" would otherwise read as 1, 0, 2. The other two refuse trailing
        // characters ("12x") and values such as "nan" or "1e999".
        if (part.empty() || *end != '\0' || !std::isfinite(value))
            return std::nullopt;
        numbers.push_back(value);
    }
    // getline yields no empty part after a final comma, so "1,2," has to be caught by its last
    // character. The size test comes first because back() must not be called on an empty text.
    if (numbers.size() < 2 || numbers.size() > 4 || text.back() == ',')
        return std::nullopt;
    FixedPosition position{numbers[0], numbers[1], std::nullopt, 0};
    if (numbers.size() > 2)
        position.altitude = numbers[2];
    if (numbers.size() > 3)
        position.accuracy = numbers[3];
    // The limits themselves are valid: 90 and -180 pass, 90.1 as a latitude does not.
    if (std::fabs(position.latitude) > 90 || std::fabs(position.longitude) > 180 ||
        position.accuracy < 0)
        return std::nullopt;
    return position;
}

std::variant<SimOptions, int> SimOptions::parse(int argc, char **argv)
{
    SimOptions options;
    // Has to run before CLI11, which would otherwise take the command's arguments for the
    // simulator's own.
    const std::optional<int> ownArgs = takeCommand(argc, argv, options.command);
    if (!ownArgs)
        return 2;

    CLI::App app{"A GeoClue2-compatible location service for tests and demos.\n"
                 "Serves org.freedesktop.GeoClue2 with fixes from a fixed position, a GPX or "
                 "NMEA track,\nor the control interface io.zuframework.GeoClue2Simulator.Control.",
                 "zu-geoclue-sim"};
    RawValues raw;
    addOptions(app, options, raw);
    try {
        // The shortened count makes CLI11 stop just before --exec.
        app.parse(*ownArgs, argv);
    } catch (const CLI::Success &success) {
        // --help and --version arrive as a CLI::Success, which is itself a ParseError, so this
        // handler must stand before the next one. app.exit prints the text.
        app.exit(success);
        return 0;
    } catch (const CLI::ParseError &error) {
        // Called for its message; the status it returns is replaced by 2, the same for every usage
        // error.
        app.exit(error);
        return 2;
    }
    if (!applyRawValues(raw, options))
        return 2;
    if (options.sessionBus && options.command.empty()) {
        std::cerr << "zu-geoclue-sim: --session gives a session bus to the --exec command, and "
                     "there is none\n";
        return 2;
    }
    return options;
}

} // namespace geosim
