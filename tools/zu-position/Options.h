#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What the command line asks for.
struct Options
{
    enum class Mode
    {
        Once,
        Follow,
        Supported,
        Last,
        List
    };
    enum class Format
    {
        Text,
        Json,
        Gpx
    };

    Mode mode = Mode::Once;
    Format format = Format::Text;
    std::string provider = "geoclue2";
    int timeoutMs = 0; // 0: the source's own
    std::optional<int> intervalMs;
    uint32_t methods = 0xFFFFFFFFu; // the framework's positioning-method flags
    std::optional<unsigned> count;  // with --follow
    bool satelliteOnly = false;
    bool withCached = false; // with GPX: the position kept from an earlier run too
    bool verbose = false;
};

// Exit statuses of the program; scripts rely on them.
enum ExitStatus : int
{
    ExitOk = 0,
    ExitFailure = 1, // the source reported an error, or none could be made
    ExitUsage = 2,
    // No answer: a single update or --supported timed out or was interrupted,
    // or --last had nothing.
    ExitNoPosition = 3,
};

// Either options to run with, or the status to exit with at once (after
// --help or --version, or a usage error already reported on stderr).
struct ParsedCommandLine
{
    std::optional<Options> options;
    int exitStatus = ExitOk;
};

ParsedCommandLine parseCommandLine(int argc, char **argv);
