// The randomized life-cycle test: an application with one to three GeoClue2
// sources in one process, driven through random sequences of calls, handler
// actions, refused and delayed replies and service restarts, against the
// simulator on a private bus; after each sequence the rules that an
// application counts on are checked. It uses the framework as any application
// does: its public headers, and the plug-in found at run time.
#include "CrashNote.h"
#include "PortalCases.h"
#include "PortalProcess.h"
#include "RealServiceCases.h"
#include "RecentLog.h"
#include "RunOptions.h"
#include "SequencePlan.h"
#include "SequenceRunner.h"
#include "SimulatedService.h"

#include <zu/core/ZCoreApplication.h>
#include <zu/core/ZLoggingCategory.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// A data home of the run's own: the sources keep their last position there.
std::string makeDataHome()
{
    char pattern[] = "/tmp/zu-lifecycle-XXXXXX";
    const char *dir = mkdtemp(pattern);
    if (!dir)
        return {};
    setenv("XDG_DATA_HOME", dir, 1);
    return dir;
}

// What replays a run: on the portal's road, the script that makes its sandbox.
std::string replayCommand(const RunOptions &options, const char *program)
{
    return options.portalSystemBus.empty() ? std::string(program)
                                           : "bash tests/lifecycle/lifecycle-portal.sh BUILD_DIR";
}

void report(int index, const SequencePlan &plan, Road road,
            const std::vector<std::string> &violations, const SequenceRunner &runner,
            const RecentLog &log, const std::string &program)
{
    std::fprintf(stderr, "lifecycle: sequence %d (seed %llu) FAILED:\n", index,
                 static_cast<unsigned long long>(plan.seed));
    for (const std::string &text : violations)
        std::fprintf(stderr, "  broken: %s\n", text.c_str());
    std::fprintf(stderr, "  plan: %d sources at the start\n", plan.slots);
    for (const Step &step : plan.steps)
        std::fprintf(stderr, "    %s\n", describe(step, road).c_str());
    std::fprintf(stderr, "  what happened:\n");
    for (const std::string &line : runner.trace())
        std::fprintf(stderr, "    %s\n", line.c_str());
    std::fprintf(stderr, "  our calls as the service saw them:\n");
    for (const std::string &line : runner.ownCalls())
        std::fprintf(stderr, "    %s\n", line.c_str());
    std::fprintf(stderr, "  log:\n");
    log.print("    ");
    std::fprintf(stderr, "lifecycle: replay with: %s --seed %llu --sequences 1\n", program.c_str(),
                 static_cast<unsigned long long>(plan.seed));
}

int runSequences(const RunOptions &options, ZObject *owner, SimulatedService &service,
                 PortalProcess *portal, const char *programPath)
{
    const Road road = portal ? Road::Portal : Road::System;
    const std::string program = replayCommand(options, programPath);
    std::printf("lifecycle: %s road, seed %llu, %d sequences (replay this run with: %s --seed %llu "
                "--sequences %d)\n",
                road == Road::Portal ? "portal" : "system",
                static_cast<unsigned long long>(options.seed), options.sequences, program.c_str(),
                static_cast<unsigned long long>(options.seed), options.sequences);
    std::fflush(stdout);
    RecentLog log(400);
    ZLoggingCategory::setFilterRules("zu.positioning.geoclue2.debug=true");
    SequenceRunner runner(service, owner, options.verbose, portal);
    const auto began = std::chrono::steady_clock::now();
    int failed = 0, ran = 0;
    for (int i = 0; i < options.sequences; ++i) {
        const SequencePlan plan =
            makePlan(options.seed + static_cast<uint64_t>(i), road, options.without);
        log.clear();
        if (options.verbose)
            std::printf("sequence %d (seed %llu), %d sources at the start:\n", i,
                        static_cast<unsigned long long>(plan.seed), plan.slots);
        CrashNote::enter(i, plan.seed, 120);
        const std::vector<std::string> violations = runner.run(plan);
        CrashNote::leave();
        ++ran;
        if (options.verbose)
            std::printf("sequence %d: %s\n", i, violations.empty() ? "passed" : "FAILED");
        if (violations.empty())
            continue;
        ++failed;
        report(i, plan, road, violations, runner, log, program);
        if (!options.keepGoing)
            break;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("lifecycle: %d sequences ran in %.1f s (%.0f ms each), %d failed; seed %llu\n", ran,
                seconds, ran ? seconds * 1000 / ran : 0.0, failed,
                static_cast<unsigned long long>(options.seed));
    return failed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    bool exitNow = false;
    const std::optional<RunOptions> options = RunOptions::parse(argc, argv, exitNow);
    if (!options)
        return 2;
    if (exitNow)
        return 0;
    const std::string home = makeDataHome();
    if (home.empty()) {
        std::fprintf(stderr, "lifecycle: cannot make a data home\n");
        return 2;
    }
    // An application's desktop id, unless the caller gives one.
    setenv("ZU_GEOCLUE_APP_DESKTOP_ID", "zu-lifecycle-test", 0);
    int status = 0;
    if (!options->realServiceCase.empty()) {
        ZCoreApplication app(argc, argv);
        status = RealServiceCases::run(options->realServiceCase, &app);
    } else if (!options->portalCase.empty()) {
        ZCoreApplication app(argc, argv);
        status = PortalCases::run(options->portalCase, &app);
    } else {
        // A dropped call ends with the bus's call timeout: short, so that a
        // sequence with one stays quick, and above every delay a sequence arms.
        setenv("SYSTEMD_BUS_TIMEOUT", "1500ms", 0);
        SimulatedService service;
        PortalProcess portal;
        const bool onPortal = !options->portalSystemBus.empty();
        if (!service.start(options->verbose, options->portalSystemBus) ||
            (onPortal && !portal.connect())) {
            status = 2;
        } else {
            ZCoreApplication app(argc, argv);
            CrashNote::install(argv[0]);
            status = runSequences(*options, &app, service, onPortal ? &portal : nullptr, argv[0]);
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return status;
}
