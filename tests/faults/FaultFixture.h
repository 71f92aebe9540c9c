#pragma once

#include <source/ZGeoPositionInfoSourceGeoclue2.h>

#include <support/PrivateBus.h>
#include <support/SimulatorControl.h>
#include <support/SimulatorProcess.h>
#include <support/SourceTestAccess.h>

#include <zu/core/ZCoreApplication.h>
#include <zu/core/ZLoggingCategory.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Counts what one source emits. The connections have their own context object,
// so they outlive nothing: deleting the spy ends them.
struct SourceSpy
{
    explicit SourceSpy(ZGeoPositionInfoSourceGeoclue2 &source, bool keepPositions = true);
    ZObject context;
    bool keep;
    std::vector<ZGeoPositionInfo> positions; // only when `keep`
    long positionCount = 0;
    ZGeoPositionInfo lastPosition;
    int timeouts = 0;
    std::vector<ZGeoPositionInfoSource::Error> errors;
};

struct LogRecord
{
    ZtMsgType level;
    std::string text;
};

// One private bus per test process, announced as the system bus, the simulator
// on it, its control connection and the application object. The source's log
// records are kept (debug on) unless a test turns capture off.
class FaultsTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the event loop until `done` holds; false when `timeoutMs` passes first.
    static bool waitUntil(const std::function<bool()> &done, int timeoutMs = 5000);
    static void spin(int ms); // runs the event loop for `ms`

    // A new simulator on the same bus, after the old one has gone.
    bool restartSimulator();

    std::string ownName() const; // the application's unique name on the bus
    std::vector<std::string> ownMembers();
    int countOf(const std::string &member);
    bool waitForCall(const std::string &member, int count = 1, int timeoutMs = 5000);

    bool hasLog(ZtMsgType level, const std::string &text) const;
    std::size_t logCount() const { return logs.size(); }
    void stopCapturingLogs(); // for tests whose volume would grow the log

    std::unique_ptr<zutest::PrivateBus> bus;
    std::unique_ptr<zutest::SimulatorProcess> simulator;
    std::unique_ptr<zutest::SimulatorControl> control;
    std::unique_ptr<ZCoreApplication> app;
    std::vector<LogRecord> logs;

private:
    ZMessageHandler previousHandler;
    bool capturing = false;
};

// Seconds of CPU time this process has used so far.
double processCpuSeconds();
// This process's resident set size in KiB.
long residentKiB();
