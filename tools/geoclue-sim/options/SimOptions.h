#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace geosim {

struct FixedPosition
{
    double latitude = 0;
    double longitude = 0;
    std::optional<double> altitude;
    double accuracy = 0;
};

// The simulator's command line.
struct SimOptions
{
    std::string bus = "system"; // "system", "session" or a D-Bus address
    bool privateBus = false;
    std::optional<FixedPosition> position;
    uint32_t periodMs = 1000;
    std::string trackFile;
    double speed = 1.0;
    bool loop = false;
    std::vector<std::string> deniedDesktopIds;
    // The accuracy level of the simulator's fixes: a client whose requested
    // level is below it gets none. The Manager's AvailableAccuracyLevel starts
    // as this level unless --accuracy-level says otherwise.
    uint32_t sourceLevel = 8;
    std::optional<uint32_t> accuracyLevel;
    std::vector<std::string> agentWhitelist = {"geoclue-demo-agent"};
    uint32_t staleAfterMs = 5000;
    bool requireAgent = false;
    bool verbose = false;
    // --exec: the command gets a private XDG_DATA_HOME unless this is set, so
    // that a simulated position never lands in the user's own files.
    bool keepDataHome = false;
    // --exec: the command gets a private session bus as well, whose services
    // (the desktop's portal) see the simulator as the system's location service.
    bool sessionBus = false;
    std::vector<std::string> command; // after --exec

    // The options, or the exit status to end with at once (0 after --help or
    // --version, 2 after a usage error, with its message printed).
    static std::variant<SimOptions, int> parse(int argc, char **argv);
};

// "LAT,LON[,ALT[,ACCURACY]]"; nullopt when malformed or out of range.
std::optional<FixedPosition> parseFixedPosition(const std::string &text);

} // namespace geosim
