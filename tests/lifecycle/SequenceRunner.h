#pragma once

#include "PortalProcess.h"
#include "SequencePlan.h"
#include "SimulatedService.h"
#include "SourceSlot.h"

#include <zu/core/ZObject.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// Runs one sequence against the simulator, lets the calls settle and checks
// what an application may count on afterwards:
//  - every single request ended with a position or an updateTimeout;
//  - every source that runs gets the next fix the service publishes;
//  - the service has a started client for each running source and none that
//    no source wants, and no more clients than there are sources;
//  - once every source is gone, no client of ours is left on the service.
// On the portal's road the service is the portal's, which serves every
// session from one client of its own: a started client while a source runs,
// none once none runs, and none started once every source is gone.
// (That nothing crashed is the process itself.)
class SequenceRunner
{
public:
    // With `verbose`, every line of the trace goes to stdout as it happens, so
    // that a sequence that crashes shows how far it came.
    // On the portal's road, kills and restarts go to `portal`.
    SequenceRunner(SimulatedService &service, ZObject *owner, bool verbose,
                   PortalProcess *portal = nullptr);
    ~SequenceRunner();
    SequenceRunner(const SequenceRunner &) = delete;
    SequenceRunner &operator=(const SequenceRunner &) = delete;

    // The broken rules of this sequence; empty when every rule held.
    std::vector<std::string> run(const SequencePlan &plan);
    // What happened, step by step and signal by signal, with times.
    const std::vector<std::string> &trace() const { return m_trace; }
    // Our calls as the service logged them, kept when a sequence fails.
    const std::vector<std::string> &ownCalls() const { return m_ownCalls; }

private:
    using Clock = std::chrono::steady_clock;

    void execute(const Step &step);
    void injectFault(const Step &step);
    void kill();
    bool restart();
    void pause(int ms);
    void note(const std::string &text);
    void violation(const std::string &text);
    std::string ownerName();

    void settle();
    void restartFailedSources();
    void waitForFix(const char *which, bool requestsToo);
    void checkClients();
    void checkPortalClients();
    void checkNothingLeftBehind();
    void keepOwnCalls();
    std::string describeClients(const std::vector<zutest::SimClient> &clients) const;
    int runningSources() const;
    int presentSources() const;
    Clock::time_point lastWanted() const;

    SimulatedService &m_service;
    PortalProcess *m_portal;
    Road m_road;
    ZObject *m_owner;
    std::vector<std::unique_ptr<SourceSlot>> m_slots;
    std::vector<std::string> m_trace;
    std::vector<std::string> m_violations;
    std::vector<zutest::CallRecord> m_callsBeforeSettle; // the reset at settling clears the log
    std::vector<std::string> m_ownCalls;
    std::string m_ownerName;
    bool m_verbose;
    int m_refusedDeletes = 0; // DeleteClient refusals armed: clients the service may keep
    Clock::time_point m_started;
};
