/*
 * Builds the run's options from two environment variables and then the command line, so an option
 * overrides its variable. Numbers go through parseNumber() and excluded step kinds through
 * parseWithout(); a seed is drawn only if neither place gave one. No result means bad input,
 * already reported on stderr, while --help returns options with exitNow set.
 */
#include "RunOptions.h"

#include "SequencePlan.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>

namespace {

void usage(const char *program)
{
    std::fprintf(stderr,
                 "usage: %s [--seed N] [--sequences N] [--without KIND,...] [--keep-going] "
                 "[--verbose] [--portal-road ADDRESS]\n"
                 "       %s --real-service two-sources|restart-in-one-turn|request-next-turn\n"
                 "       %s --portal-case two-sources|two-sources-delete|three-sources|\n"
                 "           restart-after-silence|restart-while-starting\n"
                 "The environment variables ZU_LIFECYCLE_SEED and ZU_LIFECYCLE_SEQUENCES set "
                 "the same as the options.\nStep kinds:",
                 program, program, program);
    for (const std::string &name : stepKindNames())
        std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n");
}

// Accepts a whole decimal number only: "12x" fails because the end pointer stops at the x, and a
// null or empty text fails at once. `value` may be overwritten even on failure, so callers use it
// only after true.
bool parseNumber(const char *text, unsigned long long &value)
{
    if (!text || !*text)
        return false;
    char *end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an older error would
    // otherwise reject a good number.
    errno = 0;
    value = std::strtoull(text, &end, 10);
    // strtoull takes a minus sign and wraps, so "-1" would pass as 2^64-1 without the last test.
    return errno == 0 && *end == '\0' && text[0] != '-';
}

// Adds the comma-separated kinds to `without`, which a repeated --without keeps filling; the check
// at the end therefore judges all the lists so far together.
bool parseWithout(const std::string &list, std::set<std::string> &without)
{
    std::stringstream names(list);
    for (std::string name; std::getline(names, name, ',');) {
        bool known = false;
        for (const std::string &kind : stepKindNames())
            known = known || kind == name;
        if (!known) {
            std::fprintf(stderr, "lifecycle: unknown step kind \"%s\"\n", name.c_str());
            return false;
        }
        without.insert(name);
    }
    // Something other than service deaths, which a sequence holds only two of.
    for (const std::string &kind : stepKindNames()) {
        if (!without.count(kind) && kind != "kill" && kind != "killrestart")
            return true;
    }
    std::fprintf(stderr, "lifecycle: --without leaves nothing for a sequence to do\n");
    return false;
}

// Two 32-bit draws make one 64-bit value, and the modulo keeps it to at most 12 digits.
uint64_t randomSeed()
{
    std::random_device device;
    return (static_cast<uint64_t>(device()) << 32 | device()) % 1000000000000ULL;
}

} // namespace

std::optional<RunOptions> RunOptions::parse(int argc, char **argv, bool &exitNow)
{
    exitNow = false;
    RunOptions options;
    unsigned long long number = 0;
    // A flag of its own, since 0 is a valid seed and cannot mean "not given".
    bool seedGiven = false;
    if (const char *seed = std::getenv("ZU_LIFECYCLE_SEED"); seed && *seed) {
        if (!parseNumber(seed, number)) {
            std::fprintf(stderr, "lifecycle: ZU_LIFECYCLE_SEED is not a number: %s\n", seed);
            return std::nullopt;
        }
        options.seed = number;
        seedGiven = true;
    }
    if (const char *count = std::getenv("ZU_LIFECYCLE_SEQUENCES"); count && *count) {
        // The upper bound also keeps the cast to int below from overflowing.
        if (!parseNumber(count, number) || number == 0 || number > 100000000) {
            std::fprintf(stderr, "lifecycle: ZU_LIFECYCLE_SEQUENCES is not a count: %s\n", count);
            return std::nullopt;
        }
        options.sequences = static_cast<int>(number);
    }
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Null after the last argument, so an option that lacks its value fails its condition and
        // falls through to the error branch. So does one whose value does not parse, such as
        // "--sequences 0". A branch that uses the value skips it with ++i.
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--help" || arg == "-h") {
            usage(argv[0]);
            exitNow = true;
            return options;
        } else if (arg == "--keep-going") {
            options.keepGoing = true;
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if (arg == "--seed" && parseNumber(value, number)) {
            options.seed = number;
            seedGiven = true;
            ++i;
        } else if (arg == "--sequences" && parseNumber(value, number) && number > 0 &&
                   number <= 100000000) {
            options.sequences = static_cast<int>(number);
            ++i;
        } else if (arg == "--without" && value && parseWithout(value, options.without)) {
            ++i;
        } else if (arg == "--real-service" && value) {
            options.realServiceCase = value;
            ++i;
        } else if (arg == "--portal-road" && value) {
            options.portalSystemBus = value;
            ++i;
        } else if (arg == "--portal-case" && value) {
            options.portalCase = value;
            ++i;
        } else {
            std::fprintf(stderr, "lifecycle: bad argument: %s%s%s\n", arg.c_str(), value ? " " : "",
                         value ? value : "");
            usage(argv[0]);
            return std::nullopt;
        }
    }
    if (!seedGiven)
        options.seed = randomSeed();
    return options;
}
