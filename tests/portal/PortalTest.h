#pragma once

#include "PortalDouble.h"

#include <source/ZGeoPositionInfoSourceGeoclue2.h>

#include <support/PrivateBus.h>
#include <support/SourceSpy.h>

#include <zu/core/ZCoreApplication.h>
#include <zu/core/ZLoggingCategory.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// The source on the portal road: a private bus of the test process announced
// as the session bus, the portal double on it (started by each test, as it
// needs), the application and the source's log records.
class PortalTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    bool startPortal(PortalDouble::Answer answer = PortalDouble::Answer::Allow);
    std::unique_ptr<ZGeoPositionInfoSourceGeoclue2> makeSource();
    bool hasLogStartingWith(ZtMsgType level, const std::string &prefix) const;
    bool hasLogContaining(ZtMsgType level, const std::string &text) const;

    // A plausible fix at `latitude`, 13.4, with a time stamp.
    static PortalDouble::VarDict fix(double latitude);

    std::unique_ptr<zutest::PrivateBus> bus;
    std::unique_ptr<PortalDouble> portal;
    std::unique_ptr<ZCoreApplication> app;

private:
    struct Record
    {
        ZtMsgType level;
        std::string text;
    };
    std::vector<Record> m_logs;
    ZMessageHandler m_previousHandler;
    int m_argc = 1;
    char m_name[16] = "portal-test";
    char *m_argv[2] = {m_name, nullptr};
};
