#include "PortalCases.h"

#include "WatchedSource.h"

#include <support/LoopWait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace {

// The simulator behind the portal replays a track at speed: many fixes a
// second. Bounds generous for the Arm build under emulation.
constexpr int fixesMs = 20000;
constexpr std::size_t fixesWanted = 3;

enum class Act
{
    End,            // endUpdates
    DeleteInSignal, // deleted inside its next positionUpdated
};

struct Action
{
    Act act;
    std::size_t source;
};

struct Case
{
    const char *name;
    std::size_t sources;
    std::vector<Action> actions;
};

const Case cases[] = {
    {"two-sources", 2, {{Act::End, 0}}},
    {"two-sources-delete", 2, {{Act::DeleteInSignal, 0}}},
    {"three-sources", 3, {{Act::DeleteInSignal, 0}, {Act::End, 1}}},
};

using Sources = std::vector<std::unique_ptr<WatchedSource>>;

// Whether every source that still runs gets `fixesWanted` distinct new fixes.
bool othersGoOn(const Case &c, const Sources &sources, const std::vector<bool> &running,
                const std::string &after)
{
    for (const auto &watched : sources)
        watched->stamps.clear();
    const auto enough = [&](std::size_t i) {
        return !running[i] || sources[i]->stamps.size() >= fixesWanted;
    };
    const bool on = runLoopUntil(
        [&] {
            for (std::size_t i = 0; i < sources.size(); ++i) {
                if (!enough(i))
                    return false;
            }
            return true;
        },
        fixesMs);
    std::string counts;
    bool clean = true;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (!running[i])
            continue;
        counts += " source " + std::to_string(i) + ": " +
                  std::to_string(sources[i]->stamps.size()) + " fixes, " +
                  std::to_string(sources[i]->errors) + " errors;";
        clean = clean && sources[i]->errors == 0;
    }
    const bool passed = on && clean;
    std::printf("%s: %s: %s, within %d s (wanted %zu fixes and no error each):%s\n",
                passed ? "ok" : "FAIL", c.name, after.c_str(), fixesMs / 1000, fixesWanted,
                counts.c_str());
    std::fflush(stdout);
    return passed;
}

bool runCase(const Case &c, ZObject *owner)
{
    Sources sources;
    for (std::size_t i = 0; i < c.sources; ++i) {
        sources.push_back(std::make_unique<WatchedSource>(owner));
        if (!sources.back()->source) {
            std::printf("FAIL: %s: no source from the framework\n", c.name);
            return false;
        }
    }
    std::vector<bool> running(c.sources, true);
    for (const auto &watched : sources)
        watched->source->startUpdates();
    bool passed = othersGoOn(c, sources, running, "all started");
    for (const Action &action : c.actions) {
        WatchedSource &watched = *sources[action.source];
        const std::string who = "source " + std::to_string(action.source);
        running[action.source] = false;
        if (action.act == Act::End) {
            watched.source->endUpdates();
            passed = othersGoOn(c, sources, running, who + " ended") && passed;
            continue;
        }
        bool deleted = false;
        ZObject::connect(watched.source, &ZGeoPositionInfoSource::positionUpdated, &watched.context,
                         [&] {
                             delete std::exchange(watched.source, nullptr);
                             deleted = true;
                         });
        if (!runLoopUntil([&] { return deleted; }, fixesMs)) {
            std::printf("FAIL: %s: %s got no position to be deleted in\n", c.name, who.c_str());
            return false;
        }
        passed =
            othersGoOn(c, sources, running, who + " deleted inside its positionUpdated") && passed;
    }
    return passed;
}

// One application's source while another application's session ends: if its
// positions stop (the portal stopped the one GeoClue2 client that it serves
// every application from), the application starts its updates again, and a
// new session starts the portal's client again.
bool restartAfterSilence(ZObject *owner)
{
    constexpr const char *name = "restart-after-silence";
    constexpr int silenceMs = 2000;
    constexpr int silenceWaitMs = 20000;
    WatchedSource watched(owner);
    if (!watched.source) {
        std::printf("FAIL: %s: no source from the framework\n", name);
        return false;
    }
    watched.source->startUpdates();
    if (!runLoopUntil([&] { return watched.stamps.size() >= fixesWanted; }, fixesMs)) {
        std::printf("FAIL: %s: no positions at the start\n", name);
        return false;
    }
    std::printf("following\n"); // the other application may start now
    std::fflush(stdout);
    int last = watched.positions;
    auto lastChange = std::chrono::steady_clock::now();
    const bool silent = runLoopUntil(
        [&] {
            const auto now = std::chrono::steady_clock::now();
            if (watched.positions != last) {
                last = watched.positions;
                lastChange = now;
            }
            return now - lastChange >= std::chrono::milliseconds(silenceMs);
        },
        silenceWaitMs);
    if (!silent) {
        std::printf("ok: %s: the positions never stopped\n", name);
        return watched.errors == 0;
    }
    std::printf("silent: no position for %d ms; the application starts its updates again\n",
                silenceMs);
    watched.source->endUpdates();
    watched.source->startUpdates();
    watched.stamps.clear();
    const bool on = runLoopUntil([&] { return watched.stamps.size() >= fixesWanted; }, fixesMs);
    std::printf("%s: %s: after the restart of its updates the source got %zu fixes, %d errors\n",
                on && watched.errors == 0 ? "ok" : "FAIL", name, watched.stamps.size(),
                watched.errors);
    return on && watched.errors == 0;
}

// A source that ends and starts again while the portal is still starting its
// first session (the caller makes GeoClue2's Start slow): the positions must
// go on. The portal holds a session while it starts it, so the Close of the
// first session comes out as a Stop of its one client after the start, and
// may stop the second session's positions.
bool restartWhileStarting(ZObject *owner)
{
    constexpr const char *name = "restart-while-starting";
    constexpr int startingMs = 50;
    // Shorter than the other cases' bound: the known fault waits it out.
    constexpr int goOnMs = 8000;
    WatchedSource watched(owner);
    if (!watched.source) {
        std::printf("FAIL: %s: no source from the framework\n", name);
        return false;
    }
    watched.source->startUpdates();
    runLoopFor(startingMs);
    watched.source->endUpdates();
    watched.source->startUpdates();
    watched.stamps.clear();
    const bool on = runLoopUntil([&] { return watched.stamps.size() >= fixesWanted; }, goOnMs);
    std::printf("%s: %s: ended and started again while the portal started its session, then got "
                "%zu fixes, %d errors within %d s\n",
                on && watched.errors == 0 ? "ok" : "FAIL", name, watched.stamps.size(),
                watched.errors, goOnMs / 1000);
    return on && watched.errors == 0;
}

} // namespace

int PortalCases::run(const std::string &name, ZObject *owner)
{
    if (name == "restart-after-silence")
        return restartAfterSilence(owner) ? 0 : 1;
    if (name == "restart-while-starting")
        return restartWhileStarting(owner) ? 0 : 1;
    const auto found = std::find_if(std::begin(cases), std::end(cases),
                                    [&](const Case &c) { return name == c.name; });
    if (found == std::end(cases)) {
        std::fprintf(stderr, "lifecycle: unknown portal case \"%s\"\n", name.c_str());
        return 2;
    }
    return runCase(*found, owner) ? 0 : 1;
}
