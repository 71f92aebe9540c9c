#include "SequencePlan.h"

#include "SplitMix.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

namespace {

// Slots a step can name; the runner holds as many, and a higher number here would index past its
// list.
constexpr int maxSlots = 3;

// Below, at and above the minimum interval of 1000 ms; short, so that a
// sequence is quick. (0, the two-minute default, would only make it slow.)
constexpr int requestTimeouts[] = {-1, 500, 999, 1000, 1001, 1500, 2000};
constexpr int intervals[] = {0, 999, 1000, 1500, 5000, 60000};
// Every delay stays well below the bus call timeout that the run sets.
constexpr int delays[] = {10, 40, 150, 400};
// Mostly the same turn or a short while, so that calls and replies overlap.
constexpr int pauses[] = {-1, -1, -1, 0, 0, 5, 15, 40, 100};
// Service deaths per sequence: a source may back off after repeated ones, and
// a sequence should not wait that out.
constexpr int maxKills = 2;

struct Weighted
{
    const char *member;
    int weight;
};
constexpr Weighted faultMembers[] = {
    {"CreateClient", 4},
    {"Start", 4},
    {"Stop", 4},
    {"DeleteClient", 2},
    {"GetClient", 1},
    {"Set:DesktopId", 1},
    {"Set:TimeThreshold", 1},
    {"Set:RequestedAccuracyLevel", 1},
    {"Get:Location", 1},
};
// On the portal's road the faults are the service's answers to the portal,
// which asks GeoClue2 for one client of its own (GetClient) for every
// session and starts it. Refused there, a Start is refused to the session.
// The portal waits out a dropped call for the bus's whole timeout, and a
// refused Stop leaves its client started for good, so neither is drawn. Nor
// is a slow GetClient or Start: the portal holds the session while it waits,
// and a Close in that while becomes a Stop of its one client after the wait,
// which stops a session started meanwhile (the portal's doing; a wait of a
// few milliseconds makes it rare, one of a hundred makes it common). Its
// property writes and Stop go out without waiting: those are only delayed.
constexpr Weighted portalFaultMembers[] = {
    {"GetClient", 3},
    {"Start", 3},
    {"Stop", 3},
    {"Set:DesktopId", 1},
    {"Set:TimeThreshold", 1},
    {"Set:RequestedAccuracyLevel", 1},
};
constexpr const char *portalRefusable[] = {"GetClient", "Start"};
// Refusals that a service gives. Not UnknownMethod: that tells the source the
// service has no CreateClient, and then sharing GetClient's client is right.
constexpr const char *errorNames[] = {"org.freedesktop.DBus.Error.Failed",
                                      "org.freedesktop.DBus.Error.AccessDenied"};

// A kind missing here would be called "?" and could not be left out with --without, which checks
// names against this table.
const std::array<std::pair<StepKind, const char *>, 13> kindNames = {{
    {StepKind::Make, "make"},
    {StepKind::Delete, "delete"},
    {StepKind::Remake, "remake"},
    {StepKind::Start, "start"},
    {StepKind::End, "end"},
    {StepKind::Request, "request"},
    {StepKind::Interval, "interval"},
    {StepKind::Handler, "handler"},
    {StepKind::Fault, "fault"},
    {StepKind::Publish, "publish"},
    {StepKind::Kill, "kill"},
    {StepKind::Restart, "restart"},
    {StepKind::KillRestart, "killrestart"},
}};

// How often each kind is drawn, relative to the others.
constexpr std::pair<StepKind, int> kindWeights[] = {
    {StepKind::Make, 4},        {StepKind::Delete, 3},   {StepKind::Remake, 3},
    {StepKind::Start, 16},      {StepKind::End, 12},     {StepKind::Request, 16},
    {StepKind::Interval, 4},    {StepKind::Handler, 10}, {StepKind::Fault, 14},
    {StepKind::Publish, 8},     {StepKind::Kill, 2},     {StepKind::Restart, 2},
    {StepKind::KillRestart, 2},
};

template <class T, std::size_t N> int totalWeight(const T (&table)[N])
{
    int total = 0;
    for (const auto &entry : table)
        total += entry.second;
    return total;
}

// Draws by weight and throws away a kind that is left out, so the others keep their proportions.
// At least one weighted kind must remain, or the loop has no end.
StepKind drawKind(SplitMix &random, const std::set<std::string> &without)
{
    for (;;) {
        int left = random.below(totalWeight(kindWeights));
        for (const auto &[kind, weight] : kindWeights) {
            // Out of a total of 96, a draw of 5 goes to 1 after Make (4) and to -2 after Delete
            // (3), so Delete is chosen.
            left -= weight;
            if (left < 0) {
                if (!without.count(stepKindName(kind)))
                    return kind;
                break;
            }
        }
    }
}

template <std::size_t N> std::string drawMember(SplitMix &random, const Weighted (&members)[N])
{
    int total = 0;
    for (const Weighted &entry : members)
        total += entry.weight;
    int left = random.below(total);
    for (const Weighted &entry : members) {
        left -= entry.weight;
        if (left < 0)
            return entry.member;
    }
    return members[0].member;
}

bool isPortalRefusable(const std::string &member)
{
    return std::find(std::begin(portalRefusable), std::end(portalRefusable), member) !=
           std::end(portalRefusable);
}

// Half of the handlers wait for a position, three in ten for a timeout and two in ten for an
// error. An action listed twice is twice as likely. The value is drawn for all actions, though
// describe shows it just for the two requests.
void drawHandler(SplitMix &random, Step &step)
{
    const int signal = random.below(10);
    step.signal = signal < 5   ? SignalKind::Position
                  : signal < 8 ? SignalKind::Timeout
                               : SignalKind::Error;
    constexpr HandlerAction actions[] = {
        HandlerAction::Delete,          HandlerAction::Delete,
        HandlerAction::Remake,          HandlerAction::Remake,
        HandlerAction::RequestAgain,    HandlerAction::RequestNextTurn,
        HandlerAction::RequestNextTurn, HandlerAction::RestartUpdates,
        HandlerAction::EndUpdates};
    step.action = random.pick(actions);
    step.value = random.pick(requestTimeouts);
}

void drawFault(SplitMix &random, Road road, Step &step)
{
    const int kind = random.below(20);
    step.fault = kind < 10 ? FaultKind::Delay : kind < 17 ? FaultKind::Fail : FaultKind::Drop;
    step.member = road == Road::Portal ? drawMember(random, portalFaultMembers)
                                       : drawMember(random, faultMembers);
    step.value = random.pick(delays);
    step.error = random.pick(errorNames);
    // A refused accuracy level leaves the client at the service's default,
    // which an exact-only source does not serve: no positions, by the
    // service's decision. Only delayed, then.
    if (step.member == "Set:RequestedAccuracyLevel")
        step.fault = FaultKind::Delay;
    // The source waits for a client with no timeout of its own, as GeoClue2
    // holds the call until an agent comes: a service that never answers it
    // keeps the source waiting by design. Answered late instead.
    if (step.member == "CreateClient" || step.member == "GetClient")
        step.fault = step.fault == FaultKind::Drop ? FaultKind::Delay : step.fault;
    if (road == Road::Portal)
        step.fault = isPortalRefusable(step.member) ? FaultKind::Fail : FaultKind::Delay;
}

// A handler only runs when its signal comes: most of the time the steps after
// it give the source a reason to emit it, on a source that is there.
void addHandlerSteps(SplitMix &random, Step handler, Road road,
                     const std::set<std::string> &without, std::vector<Step> &steps)
{
    Step make;
    make.kind = StepKind::Make; // nothing when the slot has its source
    make.slot = handler.slot;
    if (!without.count("make"))
        steps.push_back(make);
    const int pause = handler.pauseMs;
    handler.pauseMs = -1;
    steps.push_back(handler);
    Step trigger;
    trigger.slot = handler.slot;
    trigger.pauseMs = pause;
    if (!random.chance(75)) {
        steps.back().pauseMs = pause;
        return;
    }
    switch (handler.signal) {
    case SignalKind::Position:
        trigger.kind = random.chance(50) ? StepKind::Start : StepKind::Request;
        trigger.value = 1000 + random.below(1001);
        break;
    case SignalKind::Timeout: {
        // Below the minimum, updateTimeout comes inside the call itself.
        constexpr int timeouts[] = {-1, 500, 999, 1000};
        trigger.kind = StepKind::Request;
        trigger.value = random.pick(timeouts);
        break;
    }
    case SignalKind::Error: {
        constexpr const char *refused[] = {"CreateClient", "Start"};
        Step fault;
        fault.kind = StepKind::Fault;
        fault.fault = FaultKind::Fail;
        fault.member = road == Road::Portal ? random.pick(portalRefusable) : random.pick(refused);
        fault.error = random.pick(errorNames);
        if (!without.count("fault"))
            steps.push_back(fault);
        trigger.kind = random.chance(50) ? StepKind::Start : StepKind::Request;
        trigger.value = 1000 + random.below(1001);
        break;
    }
    }
    steps.push_back(trigger);
}

} // namespace

const std::vector<std::string> &stepKindNames()
{
    // Built at the first call, then shared, so the reference stays valid.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const auto &entry : kindNames)
            all.emplace_back(entry.second);
        return all;
    }();
    return names;
}

std::string stepKindName(StepKind kind)
{
    for (const auto &[k, name] : kindNames) {
        if (k == kind)
            return name;
    }
    return "?";
}

SequencePlan makePlan(uint64_t seed, Road road, const std::set<std::string> &without)
{
    SplitMix random(seed);
    SequencePlan plan;
    plan.seed = seed;
    plan.slots = 1 + random.below(maxSlots);
    const int steps = 3 + random.below(10);
    int kills = 0;
    for (int i = 0; i < steps; ++i) {
        Step step;
        step.kind = drawKind(random, without);
        const auto isKill = [](StepKind kind) {
            return kind == StepKind::Kill || kind == StepKind::KillRestart;
        };
        while (isKill(step.kind) && kills >= maxKills)
            step.kind = drawKind(random, without);
        kills += isKill(step.kind) ? 1 : 0;
        step.slot = random.below(maxSlots);
        switch (step.kind) {
        case StepKind::Request:
            step.value = random.pick(requestTimeouts);
            break;
        case StepKind::Interval:
            step.value = random.pick(intervals);
            break;
        case StepKind::Handler:
            drawHandler(random, step);
            step.pauseMs = random.pick(pauses);
            addHandlerSteps(random, step, road, without, plan.steps);
            continue;
        case StepKind::Fault:
            drawFault(random, road, step);
            break;
        default:
            break;
        }
        step.pauseMs = random.pick(pauses);
        plan.steps.push_back(step);
    }
    return plan;
}

std::string describe(SignalKind signal)
{
    switch (signal) {
    case SignalKind::Position:
        return "positionUpdated";
    case SignalKind::Timeout:
        return "updateTimeout";
    case SignalKind::Error:
        return "error";
    }
    return "?";
}

std::string describe(HandlerAction action)
{
    switch (action) {
    case HandlerAction::Delete:
        return "delete";
    case HandlerAction::Remake:
        return "remake";
    case HandlerAction::RequestAgain:
        return "requestSingleUpdate";
    case HandlerAction::RequestNextTurn:
        return "requestSingleUpdate on the next turn";
    case HandlerAction::RestartUpdates:
        return "endUpdates+startUpdates";
    case HandlerAction::EndUpdates:
        return "endUpdates";
    }
    return "?";
}

std::string describe(const Step &step, Road road)
{
    const std::string slot = "source " + std::to_string(step.slot) + " ";
    std::string text;
    switch (step.kind) {
    case StepKind::Make:
        text = slot + "make";
        break;
    case StepKind::Delete:
        text = slot + "delete";
        break;
    case StepKind::Remake:
        text = slot + "remake";
        break;
    case StepKind::Start:
        text = slot + "startUpdates";
        break;
    case StepKind::End:
        text = slot + "endUpdates";
        break;
    case StepKind::Request:
        text = slot + "requestSingleUpdate(" + std::to_string(step.value) + ")";
        break;
    case StepKind::Interval:
        text = slot + "setUpdateInterval(" + std::to_string(step.value) + ")";
        break;
    case StepKind::Handler:
        text = slot + "on " + describe(step.signal) + ": " + describe(step.action);
        if (step.action == HandlerAction::RequestAgain ||
            step.action == HandlerAction::RequestNextTurn)
            text += "(" + std::to_string(step.value) + ")";
        break;
    case StepKind::Fault:
        text = step.fault == FaultKind::Delay
                   ? "service DelayNext " + step.member + " " + std::to_string(step.value) + " ms"
               : step.fault == FaultKind::Fail
                   ? "service FailNext " + step.member + " " + step.error
                   : "service DropNext " + step.member;
        break;
    case StepKind::Publish:
        text = "service publishes a fix";
        break;
    case StepKind::Kill:
        text = road == Road::Portal ? "portal killed" : "service killed";
        break;
    case StepKind::Restart:
        text = road == Road::Portal ? "portal started again" : "service restarted";
        break;
    case StepKind::KillRestart:
        text = road == Road::Portal ? "portal killed and started again"
                                    : "service killed and restarted";
        break;
    }
    text += step.pauseMs < 0 ? ", same turn" : ", then " + std::to_string(step.pauseMs) + " ms";
    return text;
}
