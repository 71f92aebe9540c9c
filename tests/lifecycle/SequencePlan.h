#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// What one randomized sequence does, drawn in full from its seed before it
// runs: the same seed gives the same steps, whatever the timing of the run.
enum class StepKind
{
    Make,        // a new source in an empty slot
    Delete,      // delete the slot's source
    Remake,      // delete it and make a new one, which follows on if the old one ran
    Start,       // startUpdates
    End,         // endUpdates
    Request,     // requestSingleUpdate(value)
    Interval,    // setUpdateInterval(value)
    Handler,     // the slot's next `signal` runs `action` inside the handler
    Fault,       // the simulator delays, refuses or drops the next call of `member`
    Publish,     // the simulator publishes a new fix
    Kill,        // the service is killed (SIGKILL); on the portal's road, the portal
    Restart,     // a new service on the same bus, if it is down (or the portal)
    KillRestart, // both at once
};

// Whom the sources of a sequence talk to: GeoClue2 on the system bus, or
// (inside a sandbox) the desktop's location portal, which asks GeoClue2.
enum class Road
{
    System,
    Portal
};

enum class SignalKind
{
    Position,
    Timeout,
    Error
};

enum class HandlerAction
{
    Delete,          // delete the source inside its own signal
    Remake,          // delete it and make a new one in its place
    RequestAgain,    // requestSingleUpdate(value) inside the handler
    RequestNextTurn, // requestSingleUpdate(value) on the loop's next turn
    RestartUpdates,  // endUpdates() and startUpdates() inside the handler
    EndUpdates,
};

enum class FaultKind
{
    Delay,
    Fail,
    Drop
};

struct Step
{
    StepKind kind = StepKind::Start;
    int slot = 0;
    int value = 0; // timeout, interval or delay in ms
    SignalKind signal = SignalKind::Position;
    HandlerAction action = HandlerAction::Delete;
    FaultKind fault = FaultKind::Delay;
    std::string member; // of a fault: "CreateClient", "Start", "Set:DesktopId", ...
    std::string error;  // of a refusal: the error name
    int pauseMs = -1; // afterwards: -1 the next step in the same turn, else the loop for this long
};

struct SequencePlan
{
    uint64_t seed = 0;
    int slots = 1; // sources made at the start, one per slot
    std::vector<Step> steps;
};

// The names of step kinds that can be left out ("fault", "kill", ...), for
// narrowing a failure down.
const std::vector<std::string> &stepKindNames();
std::string stepKindName(StepKind kind);

// The plan of the sequence with this seed on `road`; kinds named in
// `without` are not drawn.
SequencePlan makePlan(uint64_t seed, Road road, const std::set<std::string> &without);

std::string describe(const Step &step, Road road);
std::string describe(SignalKind signal);
std::string describe(HandlerAction action);
