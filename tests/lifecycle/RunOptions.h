#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

// What one run of the lifecycle test does, from its options and environment
// (an option wins over the environment):
//   --seed N / ZU_LIFECYCLE_SEED            the first sequence's seed (default: random)
//   --sequences N / ZU_LIFECYCLE_SEQUENCES  how many sequences (default 100)
//   --without KIND,...                      step kinds left out, to narrow a failure down
//   --keep-going                            run every sequence, failing or not
//   --verbose                               every sequence's trace, the simulator's stderr
//   --portal-road ADDRESS                   the sequences on the location portal's road, run
//                                           inside a sandbox: the simulator on the bus at
//                                           ADDRESS (the portal's system bus) behind the
//                                           session bus's portal
//   --real-service CASE                     one case against the GeoClue2 daemon on the
//                                           system bus instead (two-sources,
//                                           restart-in-one-turn, request-next-turn)
//   --portal-case CASE                      one case of several sources on the location
//                                           portal's road, run inside a sandbox
//                                           (two-sources, two-sources-delete, three-sources,
//                                           restart-after-silence, restart-while-starting)
struct RunOptions
{
    uint64_t seed = 0;
    int sequences = 100;
    std::set<std::string> without;
    bool keepGoing = false;
    bool verbose = false;
    std::string realServiceCase;
    std::string portalCase;
    std::string portalSystemBus; // of --portal-road

    // nullopt after a usage message (exit status 2); `exitNow` for --help.
    static std::optional<RunOptions> parse(int argc, char **argv, bool &exitNow);
};
