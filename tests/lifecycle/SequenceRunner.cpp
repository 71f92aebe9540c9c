/*
 * Plays a drawn plan against the simulated service, directly or through a portal, and then judges
 * how the sources came out of it. The steps act on source slots, whose signals and complaints come
 * back through callbacks into one timestamped trace and one list of violations. Nothing is judged
 * while the steps run beyond a failed restart or what a slot itself reports. The main checks come
 * in the settling phase, which makes the service sound again, waits for fixes, compares the
 * service's clients with the sources and finally deletes every source. That order matters, since
 * each check relies on the state the one before it waited for.
 */
#include "SequenceRunner.h"

#include <support/LoopWait.h>

#include <zu/dbus/ZDBusConnection.h>

#include <algorithm>
#include <cstdio>

namespace {
// Must not be smaller than maxSlots of the plan: a step's slot is drawn below that number and
// indexes m_slots unchecked.
constexpr int slotCount = 3;

int startedCount(const std::vector<zutest::SimClient> &clients)
{
    return static_cast<int>(std::count_if(clients.begin(), clients.end(),
                                          [](const auto &client) { return client.active; }));
}
// Bounds of the waits after a sequence: generous, since a dropped call ends
// only with the bus timeout and CI runs under emulation; a passing sequence
// waits only as long as its calls take.
constexpr int fixWaitMs = 10000;
// Added to the time that a source may still want positions, except after the last deletion, when
// it is the whole wait.
constexpr int clientWaitMs = 5000;
// How often the portal's road publishes a new fix while a source waits for one.
constexpr int republishMs = 500;
// Restarts of a running source that keeps failing while the service is sound.
constexpr int maxRestartsOfFailedSources = 3;
} // namespace

// The portal pointer alone chooses the road: null means the system bus. The slots' callbacks
// capture this runner, so it has to stay at its address while the slots live.
SequenceRunner::SequenceRunner(SimulatedService &service, ZObject *owner, bool verbose,
                               PortalProcess *portal)
    : m_service(service), m_portal(portal), m_road(portal ? Road::Portal : Road::System),
      m_owner(owner), m_verbose(verbose)
{
    for (int i = 0; i < slotCount; ++i) {
        m_slots.push_back(std::make_unique<SourceSlot>(
            i, owner, [this](const std::string &text) { note(text); },
            [this](const std::string &text) { violation(text); }));
    }
}

SequenceRunner::~SequenceRunner() = default;

// Times count from m_started, which run() sets anew for each sequence. Output is flushed line by
// line, so that the trace up to a crash or hang is already out.
void SequenceRunner::note(const std::string &text)
{
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_started).count();
    m_trace.push_back("+" + std::to_string(ms) + " ms " + text);
    if (m_verbose) {
        std::printf("    %s\n", m_trace.back().c_str());
        std::fflush(stdout);
    }
}

// Records and carries on, so one sequence can report several violations. A list that is not empty
// also makes run() keep the calls and replace the service.
void SequenceRunner::violation(const std::string &text)
{
    note("VIOLATION " + text);
    m_violations.push_back(text);
}

// The result is a filter for the simulator's call log and client list; an empty one selects
// everybody's. The name is cached once it is known.
std::string SequenceRunner::ownerName()
{
    // Every peer's on the portal's road: only the portal asks the service, and
    // the sources touch no system bus.
    if (m_road == Road::Portal)
        return {};
    // The unique name of the process's system-bus connection, which every source shares.
    if (m_ownerName.empty())
        m_ownerName = ZDBusConnection::systemBus().baseService().toStdString();
    return m_ownerName;
}

std::vector<std::string> SequenceRunner::run(const SequencePlan &plan)
{
    m_trace.clear();
    m_violations.clear();
    m_callsBeforeSettle.clear();
    m_ownCalls.clear();
    // Starts at zero for each sequence, which holds only because a sequence that raised it ends
    // with a new service below.
    m_refusedDeletes = 0;
    m_started = Clock::now();
    if (!m_service.isUp() && !m_service.restart()) {
        violation("the simulator did not start");
        return m_violations;
    }
    m_service.control().reset();
    for (int i = 0; i < plan.slots; ++i)
        m_slots[static_cast<std::size_t>(i)]->make();
    for (const Step &step : plan.steps) {
        // Noted before the step runs, so that whatever the step sets off at once stands below it
        // in the trace.
        note("step: " + describe(step, m_road));
        execute(step);
        pause(step.pauseMs);
    }
    settle();
    // Has to come before the service is killed below, because the call log is read from the
    // running simulator.
    if (!m_violations.empty())
        keepOwnCalls();
    // A passing sequence with a refused or dropped DeleteClient also needs the new service: the
    // client it may have left would be counted in the next sequence, which allows for none.
    if (!m_violations.empty() || m_refusedDeletes > 0) {
        // The next sequence starts from a service without our clients (and a
        // portal without our sessions).
        if (m_portal)
            m_portal->kill();
        m_service.kill();
        // A failure here is not reported: the next run() finds the service down, tries again and
        // reports it then.
        m_service.restart();
    }
    return m_violations;
}

void SequenceRunner::execute(const Step &step)
{
    // The slot may be one that had no source at the start: with plan.slots at 1, steps still name
    // slots 0 to 2, and slots 1 and 2 stay empty until a Make step fills them.
    SourceSlot &slot = *m_slots[static_cast<std::size_t>(step.slot)];
    switch (step.kind) {
    case StepKind::Make:
        slot.make();
        break;
    case StepKind::Delete:
        slot.destroy();
        break;
    case StepKind::Remake:
        // Unlike Make, a Remake leaves an empty slot empty.
        if (slot.present())
            slot.remake();
        break;
    case StepKind::Start:
        slot.startUpdates();
        break;
    case StepKind::End:
        slot.endUpdates();
        break;
    case StepKind::Request:
        slot.requestSingleUpdate(step.value);
        break;
    case StepKind::Interval:
        slot.setUpdateInterval(step.value);
        break;
    case StepKind::Handler:
        // Only arms the handler; the action runs when the signal comes, perhaps during a later
        // step or while settling.
        slot.arm(step.signal, step.action, step.value);
        break;
    case StepKind::Fault:
        injectFault(step);
        break;
    case StepKind::Publish:
        m_service.publishNext();
        break;
    case StepKind::Kill:
        kill();
        break;
    case StepKind::Restart:
        if (!restart())
            violation(m_portal ? "the portal did not start again"
                               : "the simulator did not start again");
        break;
    case StepKind::KillRestart:
        kill();
        if (!restart())
            violation(m_portal ? "the portal did not start again"
                               : "the simulator did not start again");
        break;
    }
}

// On the portal's road the simulator stays up, so faults can still be armed and fixes published
// while the portal is down.
void SequenceRunner::kill()
{
    if (m_portal)
        m_portal->kill();
    else
        m_service.kill();
}

bool SequenceRunner::restart()
{
    return m_portal ? m_portal->restart() : m_service.restart();
}

void SequenceRunner::injectFault(const Step &step)
{
    if (!m_service.isUp())
        return; // nothing to arm while the service is down
    zutest::SimulatorControl &control = m_service.control();
    switch (step.fault) {
    case FaultKind::Delay:
        control.delayNext(step.member, static_cast<uint32_t>(step.value));
        // Returns past the count below: a delayed DeleteClient still takes effect, so it leaves no
        // client behind.
        return;
    case FaultKind::Fail:
        control.failNext(step.member, step.error, "refused by the lifecycle test");
        break;
    case FaultKind::Drop:
        control.dropNext(step.member);
        break;
    }
    // Counted when armed, whether or not a call ever meets the fault. The count is therefore an
    // upper bound on the clients left over, and the checks use it as slack, not as an exact
    // number.
    if (step.member == "DeleteClient")
        ++m_refusedDeletes;
}

void SequenceRunner::pause(int ms)
{
    if (ms < 0)
        return; // the next step in the same turn
    // One pass of the dispatcher, against none at all for a negative pause. Calls of earlier steps
    // may well be unanswered when the next step comes, which is the overlap the plan aims at.
    if (ms == 0) {
        ZEventDispatcher::instance()->processEvents(0);
        return;
    }
    runLoopFor(ms);
}

int SequenceRunner::runningSources() const
{
    return static_cast<int>(std::count_if(m_slots.begin(), m_slots.end(), [](const auto &slot) {
        return slot->present() && slot->running();
    }));
}

int SequenceRunner::presentSources() const
{
    return static_cast<int>(std::count_if(m_slots.begin(), m_slots.end(),
                                          [](const auto &slot) { return slot->present(); }));
}

// Starts from now, so slots whose time has passed cannot shorten a wait. If one source's time ends
// 2000 ms ahead, waitForFix waits up to about 12000 ms, and about 10000 ms if none does.
SequenceRunner::Clock::time_point SequenceRunner::lastWanted() const
{
    Clock::time_point last = Clock::now();
    for (const auto &slot : m_slots) {
        if (slot->present())
            last = std::max(last, slot->wantedUntil());
    }
    return last;
}

void SequenceRunner::settle()
{
    note("settle: faults cleared, the service up, a new fix");
    // Read before the restart and reset that follow; keepOwnCalls joins it with the calls made
    // afterwards.
    if (m_service.isUp())
        m_callsBeforeSettle = m_service.control().callLogFrom(ownerName());
    if (!m_service.restart()) {
        violation("the simulator did not start again");
        return;
    }
    m_service.control().reset();
    // After the reset, so that the new start does not run into a fault that a step left armed.
    restartFailedSources();
    waitForFix("the fix published after the sequence", true);
    // A handler that fired later could delete or start a source while the clients are being
    // counted.
    for (auto &slot : m_slots)
        slot->disarm(); // what follows checks a steady state
    checkClients();
    // Requests are left out this time, as the first wait has already judged them. This one shows
    // that running sources go on receiving after their first fix.
    waitForFix("the next fix (through LocationUpdated)", false);
    checkNothingLeftBehind();
}

// A running source that reported an error is started again, as the
// application is told to do: the source does not retry on its own after a
// refusal. Its error is the application's past from then on.
void SequenceRunner::restartFailedSources()
{
    for (auto &slot : m_slots) {
        if (slot->present() && slot->running() && slot->erroredSinceStart()) {
            note("the application starts its failed source again");
            slot->endUpdates();
            slot->startUpdates();
        }
    }
}

void SequenceRunner::waitForFix(const char *which, bool requestsToo)
{
    const std::optional<PublishedFix> fix = m_service.publishNext();
    if (!fix) {
        violation("the simulator did not publish a fix");
        return;
    }
    for (auto &slot : m_slots)
        slot->expect(fix->latitude, fix->longitude);
    // On the portal's road a session that starts while the portal's one
    // client runs already gets no position until the next one: the portal
    // sends none at the start. So new fixes follow there, each of which counts.
    auto republishAt = Clock::now() + std::chrono::milliseconds(republishMs);
    // Called from the wait's condition, so it limits itself to one fix per 500 ms. A fix that
    // fails to publish is no violation here; the next try comes an interval later.
    const auto republish = [&] {
        if (m_road != Road::Portal || Clock::now() < republishAt)
            return;
        republishAt = Clock::now() + std::chrono::milliseconds(republishMs);
        if (const std::optional<PublishedFix> next = m_service.publishNext()) {
            for (auto &slot : m_slots)
                slot->expectAlso(next->latitude, next->longitude);
        }
    };
    // Counts rounds, not sources: one round restarts every source that has failed by then.
    int restarts = 0;
    // Asked afresh on each check, since a handler still armed may delete or start a source during
    // the wait. A source that has reported an error owes nothing, so once the restarts are used up
    // it does not hold the wait to its end.
    const auto owes = [&](const SourceSlot &slot) {
        if (!slot.present())
            return false;
        if (requestsToo && slot.requestOpen())
            return true;
        return slot.running() && !slot.erroredSinceStart() && !slot.receivedExpected();
    };
    const auto waitMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(lastWanted() - Clock::now()).count() +
        fixWaitMs;
    runLoopUntil(
        [&] {
            const bool failed = std::any_of(m_slots.begin(), m_slots.end(), [](const auto &slot) {
                return slot->present() && slot->running() && slot->erroredSinceStart();
            });
            // Must come before the test of what is owed: a failed source owes nothing, so the wait
            // could end before it was started again. After three rounds a further error stands and
            // is reported below.
            if (failed && restarts < maxRestartsOfFailedSources) {
                ++restarts;
                restartFailedSources();
            }
            republish();
            return std::none_of(m_slots.begin(), m_slots.end(),
                                [&](const auto &slot) { return owes(*slot); });
        },
        static_cast<int>(waitMs));
    // The wait's result is not used, because it also succeeds when a source has failed for good.
    // The slots are looked at again instead, and one source can give two violations, for its
    // request and for its updates.
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        const SourceSlot &slot = *m_slots[i];
        const std::string who = "source " + std::to_string(i);
        if (!slot.present())
            continue;
        if (requestsToo && slot.requestOpen())
            violation(who + ": a single request ended with neither a position nor updateTimeout");
        if (slot.running() && slot.erroredSinceStart())
            violation(who + " runs and keeps reporting errors while the service is sound");
        else if (slot.running() && !slot.receivedExpected())
            violation(who + " runs and did not get " + which);
    }
}

// Each entry brings its own leading space, so the text goes straight after a colon.
std::string SequenceRunner::describeClients(const std::vector<zutest::SimClient> &clients) const
{
    std::string text;
    for (const zutest::SimClient &client : clients)
        text += " " + client.path + (client.active ? " (started)" : " (stopped)");
    return text.empty() ? " none" : text;
}

void SequenceRunner::checkClients()
{
    if (m_road == Road::Portal) {
        checkPortalClients();
        return;
    }
    // Kept outside the condition, so that after a timeout the messages describe the last listing
    // that was judged.
    std::optional<std::vector<zutest::SimClient>> clients;
    const auto holds = [&] {
        clients = m_service.clientsOf(ownerName());
        if (!clients)
            return false;
        const int running = runningSources();
        const int started = startedCount(*clients);
        // The lower bound has no slack, the upper ones allow for refused deletes. With 2 sources
        // running, 3 present and 1 refused delete, 2 or 3 started clients pass, and up to 4
        // clients in all.
        return started >= running && started <= running + m_refusedDeletes &&
               static_cast<int>(clients->size()) <= presentSources() + m_refusedDeletes;
    };
    const auto waitMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(lastWanted() - Clock::now()).count() +
        clientWaitMs;
    if (runLoopUntil(holds, static_cast<int>(waitMs)))
        return;
    if (!clients) {
        violation("the simulator does not list its clients");
        return;
    }
    // Nothing runs the loop between the last check and here, so these counts match the listing.
    // The tests are separate because one surplus client can break both upper bounds.
    const int running = runningSources();
    const int started = startedCount(*clients);
    if (started < running)
        violation(std::to_string(running) + " sources run, but the service has only " +
                  std::to_string(started) +
                  " started clients of ours:" + describeClients(*clients));
    if (started > running + m_refusedDeletes)
        violation("the service has " + std::to_string(started) + " started clients of ours, " +
                  "but only " + std::to_string(running) +
                  " sources want positions:" + describeClients(*clients));
    if (static_cast<int>(clients->size()) > presentSources() + m_refusedDeletes)
        violation("the service has " + std::to_string(clients->size()) + " clients of ours for " +
                  std::to_string(presentSources()) + " sources:" + describeClients(*clients));
}

// The portal's one client per portal instance is started while a source
// runs and stopped once none does (single requests are all answered by now).
void SequenceRunner::checkPortalClients()
{
    std::optional<std::vector<zutest::SimClient>> clients;
    const auto holds = [&] {
        clients = m_service.clientsOf({});
        if (!clients)
            return false;
        const int started = startedCount(*clients);
        // Started clients are not matched to sources one by one, since the portal serves all its
        // sessions with a single client.
        return runningSources() > 0 ? started >= 1 : started == 0;
    };
    const auto waitMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(lastWanted() - Clock::now()).count() +
        clientWaitMs;
    if (runLoopUntil(holds, static_cast<int>(waitMs)))
        return;
    if (!clients)
        violation("the simulator does not list its clients");
    else if (runningSources() > 0)
        violation(
            std::to_string(runningSources()) +
            " sources run, but the portal has no started client:" + describeClients(*clients));
    else
        violation("no source wants positions, but the portal's client is started:" +
                  describeClients(*clients));
}

void SequenceRunner::checkNothingLeftBehind()
{
    note("every source deleted");
    for (auto &slot : m_slots)
        slot->destroy();
    // The portal keeps the client it got for its sessions, stopped.
    const auto left = [&](const std::vector<zutest::SimClient> &clients) {
        // One refused delete excuses one client on the system bus. The portal gets no such
        // allowance, but only its started clients count.
        return m_road == Road::Portal ? startedCount(clients)
                                      : static_cast<int>(clients.size()) - m_refusedDeletes;
    };
    std::optional<std::vector<zutest::SimClient>> clients;
    // No wanted time is added here: with every source deleted, only the calls under way remain to
    // be waited for.
    const bool clean = runLoopUntil(
        [&] {
            clients = m_service.clientsOf(ownerName());
            return clients && left(*clients) <= 0;
        },
        clientWaitMs);
    if (clean)
        return;
    if (!clients)
        violation("the simulator does not list its clients");
    else
        violation(std::string(m_road == Road::Portal
                                  ? "every source is gone, but the portal's client is started:"
                                  : "every source is gone, but clients of ours are left on the "
                                    "service:") +
                  describeClients(*clients));
}

void SequenceRunner::keepOwnCalls()
{
    m_ownCalls.clear();
    // The calls before settling come first, so the joined list stays in the order they were made.
    // If the service is down, that first part is all there is.
    std::vector<zutest::CallRecord> calls = m_callsBeforeSettle;
    if (m_service.isUp()) {
        const auto after = m_service.control().callLogFrom(ownerName());
        calls.insert(calls.end(), after.begin(), after.end());
    }
    for (const zutest::CallRecord &call : calls)
        m_ownCalls.push_back(call.member + " " + call.arguments);
}
