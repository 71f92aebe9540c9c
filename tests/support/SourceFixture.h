#pragma once

#include <source/ZGeoPositionInfoSourceGeoclue2.h>

#include <support/PrivateBus.h>
#include <support/SimulatorControl.h>
#include <support/SimulatorProcess.h>
#include <support/SourceSpy.h>
#include <support/SourceTestAccess.h>

#include <zu/core/ZCoreApplication.h>
#include <zu/core/ZLoggingCategory.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One record of the source's own logging category.
struct LogRecord
{
    ZtMsgType level;
    std::string text;
};

// What every test of the source stands on: a private bus of the test process,
// announced as the system bus, the simulator on it, its control connection,
// the application object, and the source's log records (debug on) unless a
// test turns capture off. A suite derives from it to give its application
// name and desktop id.
class SourceFixture : public ::testing::Test
{
protected:
    SourceFixture(const char *applicationName, const char *desktopId);

    void SetUp() override;
    void TearDown() override;

    // Runs the event loop until `done` holds; false when `timeoutMs` passes first.
    static bool waitUntil(const std::function<bool()> &done, int timeoutMs = 5000);
    static void spin(int ms); // runs the event loop for `ms`, to see that nothing more happens

    // A new simulator on the same bus, after the old one has gone; `options`
    // for its command line.
    bool restartSimulator(std::vector<std::string> options = {});

    std::string ownName() const; // the application's unique name on the bus
    // The application's own calls as the simulator logged them.
    std::vector<zutest::CallRecord> ownCalls();
    std::vector<std::string> ownMembers();
    int countOf(const std::string &member);
    // The clients that the service holds for the application; `started` counts
    // those that are started. -1 when the simulator cannot be asked.
    int ownClients();
    int ownStartedClients();
    // Waits until `member` has reached the simulator `count` times.
    bool waitForCall(const std::string &member, int count = 1, int timeoutMs = 5000);

    // Starts updates, waits until the Client is started and has no location
    // yet, publishes one and waits until it is the spy's first position.
    ::testing::AssertionResult startAndWaitForFirstPosition(ZGeoPositionInfoSourceGeoclue2 &source,
                                                            const SourceSpy &spy, double latitude,
                                                            double longitude);

    std::vector<LogRecord> logRecords(ZtMsgType level) const;
    bool hasLog(ZtMsgType level, const std::string &text) const;
    bool hasLogStartingWith(ZtMsgType level, const std::string &prefix) const;
    std::size_t logCount() const { return logs.size(); }
    void stopCapturingLogs(); // for tests whose volume would grow the log

    std::unique_ptr<ZGeoPositionInfoSourceGeoclue2> makeSource();

    std::unique_ptr<zutest::PrivateBus> bus;
    std::unique_ptr<zutest::SimulatorProcess> simulator;
    std::unique_ptr<zutest::SimulatorControl> control;
    std::unique_ptr<ZCoreApplication> app;
    std::vector<LogRecord> logs;

private:
    void printWhatHappened() const; // after a failure

    std::string applicationName;
    std::string desktopId;
    int appArgc = 1;
    char *appArgv[2] = {nullptr, nullptr};
    ZMessageHandler previousHandler;
    bool capturing = false;
};
