#include "RealServiceCases.h"

#include "WatchedSource.h"

#include <support/LoopWait.h>

#include <zu/core/ZDateTime.h>
#include <zu/core/ZTimer.h>

#include <cstdio>
#include <string>

namespace {

// A fix a second: the first within this bound, then so many new ones within
// the next bound, where the faults give one or none.
constexpr int firstFixMs = 30000;
constexpr int newFixesMs = 20000;
constexpr std::size_t newFixes = 4;

using Watched = WatchedSource;

bool result(bool passed, const char *name, const std::string &what)
{
    std::printf("%s: %s: %s\n", passed ? "ok" : "FAIL", name, what.c_str());
    return passed;
}

// Whether `count` distinct fixes arrive within the bound from now on.
bool fixesGoOn(Watched &watched, std::size_t count)
{
    watched.stamps.clear();
    return runLoopUntil([&] { return watched.stamps.size() >= count; }, newFixesMs);
}

// Two sources of one process, each its own client: when the first ends, the
// second goes on.
bool twoSources(ZObject *owner)
{
    Watched first(owner), second(owner);
    if (!first.source || !second.source)
        return result(false, "two-sources", "no source from the framework");
    first.source->startUpdates();
    second.source->startUpdates();
    if (!runLoopUntil([&] { return first.positions > 0 && second.positions > 0; }, firstFixMs))
        return result(false, "two-sources", "no first position for both sources");
    first.source->endUpdates();
    const bool on = fixesGoOn(second, newFixes);
    return result(on, "two-sources",
                  "after the first source ended, the second got " +
                      std::to_string(second.stamps.size()) + " distinct fixes in " +
                      std::to_string(newFixesMs / 1000) + " s (wanted " + std::to_string(newFixes) +
                      ")");
}

// endUpdates and startUpdates in one turn: the updates go on.
bool restartInOneTurn(ZObject *owner)
{
    Watched watched(owner);
    if (!watched.source)
        return result(false, "restart-in-one-turn", "no source from the framework");
    watched.source->startUpdates();
    if (!runLoopUntil([&] { return watched.positions > 0; }, firstFixMs))
        return result(false, "restart-in-one-turn", "no first position");
    watched.source->endUpdates();
    watched.source->startUpdates();
    const bool on = fixesGoOn(watched, newFixes);
    return result(on, "restart-in-one-turn",
                  "after endUpdates and startUpdates in one turn the source got " +
                      std::to_string(watched.stamps.size()) + " distinct fixes in " +
                      std::to_string(newFixesMs / 1000) + " s (wanted " + std::to_string(newFixes) +
                      ")");
}

// A second single request made on the turn after the first answer is answered.
// It must end with a position and never with updateTimeout, so the test waits
// out its whole timeout: a first fix handed on twice must not pass for the answer.
bool requestNextTurn(ZObject *owner)
{
    constexpr int timeoutMs = 5000;
    Watched watched(owner);
    if (!watched.source)
        return result(false, "request-next-turn", "no source from the framework");
    int positionsBefore = -1; // when the second request was made
    ZObject::connect(watched.source, &ZGeoPositionInfoSource::positionUpdated, &watched.context,
                     [&] {
                         if (positionsBefore >= 0)
                             return;
                         positionsBefore = 0;
                         ZTimer::singleShot(0, &watched.context, [&] {
                             positionsBefore = watched.positions;
                             watched.source->requestSingleUpdate(timeoutMs);
                         });
                     });
    watched.source->requestSingleUpdate(firstFixMs);
    if (!runLoopUntil([&] { return watched.positions > 0 || watched.timeouts > 0; }, firstFixMs))
        return result(false, "request-next-turn", "the first request did not end");
    if (watched.positions == 0)
        return result(false, "request-next-turn", "the first request timed out");
    runLoopFor(timeoutMs + 2000);
    const int answers = watched.positions - positionsBefore;
    return result(answers > 0 && watched.timeouts == 0, "request-next-turn",
                  "the second request, made on the turn after the first answer, got " +
                      std::to_string(answers) + " positions and " +
                      std::to_string(watched.timeouts) + " updateTimeout");
}

} // namespace

int RealServiceCases::run(const std::string &name, ZObject *owner)
{
    if (name == "two-sources")
        return twoSources(owner) ? 0 : 1;
    if (name == "restart-in-one-turn")
        return restartInOneTurn(owner) ? 0 : 1;
    if (name == "request-next-turn")
        return requestNextTurn(owner) ? 0 : 1;
    std::fprintf(stderr, "lifecycle: unknown real-service case \"%s\"\n", name.c_str());
    return 2;
}
