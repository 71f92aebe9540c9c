#pragma once

#include <source/ZGeoPositionInfoSourceGeoclue2.h>

#include <support/PrivateBus.h>
#include <support/SimulatorControl.h>
#include <support/SimulatorProcess.h>
#include <support/SourceTestAccess.h>

#include <zu/core/ZCoreApplication.h>
#include <zu/core/ZLoggingCategory.h>
#include <zu/core/ZTimer.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct LogRecord
{
    ZtMsgType level;
    std::string category;
    std::string text;
};

// Every signal of one source, in arrival order.
struct SourceSpy
{
    explicit SourceSpy(ZGeoPositionInfoSourceGeoclue2 &source);
    std::vector<ZGeoPositionInfo> positions;
    int timeouts = 0;
    std::vector<ZGeoPositionInfoSource::Error> errors;
    std::vector<ZGeoPositionInfoSource::Error> errorCodeSeenInHandler;
};

// A private bus announced as the system bus, the simulator on it, its control
// connection, the application object and a log capture.
class SourceTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the event loop until `done` holds; false when `timeoutMs` passes first.
    static bool waitUntil(const std::function<bool()> &done, int timeoutMs = 5000);
    // Runs the event loop for `ms`, to see that nothing more happens.
    static void spin(int ms);

    // The application's own calls as the simulator logged them.
    std::vector<zutest::CallRecord> ownCalls();
    std::vector<std::string> ownMembers();
    int countOf(const std::string &member);
    // Waits until `member` has reached the simulator `count` times.
    bool waitForCall(const std::string &member, int count = 1, int timeoutMs = 5000);

    // The source's own records at `level`.
    std::vector<LogRecord> logRecords(ZtMsgType level) const;
    bool hasLog(ZtMsgType level, const std::string &text) const;

    std::unique_ptr<ZGeoPositionInfoSourceGeoclue2> makeSource();

    std::unique_ptr<zutest::PrivateBus> bus;
    std::unique_ptr<zutest::SimulatorProcess> simulator;
    std::unique_ptr<zutest::SimulatorControl> control;
    std::unique_ptr<ZCoreApplication> app;
    std::vector<LogRecord> logs;

private:
    ZMessageHandler previousHandler;
};

// The seven reads of one Location, in the order they are made.
extern const std::vector<std::string> LocationReads;
