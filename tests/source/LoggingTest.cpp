#include "SourceTest.h"

#include <algorithm>

TEST_F(SourceTest, LogRecordsCarryLevelCategoryTextAndQuotedValues)
{
    auto source = makeSource();
    SourceSpy spy(*source);
    ASSERT_TRUE(startAndWaitForFirstPosition(*source, spy, 1.0, 2.0));

    EXPECT_TRUE(hasLog(ZtDebugMsg, "Starting updates"));
    EXPECT_TRUE(hasLog(ZtDebugMsg, "Client successfully started"));
    const std::vector<LogRecord> debug = logRecords(ZtDebugMsg);
    const auto starts = [&](const std::string &prefix) {
        return std::count_if(debug.begin(), debug.end(),
                             [&](const LogRecord &r) { return r.text.rfind(prefix, 0) == 0; });
    };
    EXPECT_EQ(starts("Client path is: \"/org/freedesktop/GeoClue2/Client/"), 1);
    EXPECT_TRUE(hasLog(ZtDebugMsg, "Old location object path: \"/\"")); // the service had none
    EXPECT_EQ(starts("New location object path: \"/org/freedesktop/GeoClue2/Client/"), 1);
    EXPECT_EQ(starts("New position: "), 1);

    source->endUpdates();
    ASSERT_TRUE(waitUntil([&] { return Access::client(*source) == nullptr; }));
    EXPECT_TRUE(hasLog(ZtDebugMsg, "Stopping updates"));
    EXPECT_TRUE(hasLog(ZtDebugMsg, "Client successfully stopped"));
}

TEST_F(SourceTest, CurrentLocationAfterStartLogsAnEmptyOldPath)
{
    ASSERT_TRUE(control->publish(5.0, 6.0)); // the service has a location before Start
    auto source = makeSource();
    SourceSpy spy(*source);
    // The service announces the location it has before its Start reply; the
    // source reads it once more after the reply. (A single update would end
    // with the announced one and never read it.)
    source->startUpdates();
    ASSERT_TRUE(waitUntil([&] { return spy.positions.size() >= 2; }));
    EXPECT_TRUE(hasLog(ZtDebugMsg, "Old location object path: \"\""));
}

TEST_F(SourceTest, DisabledDebugLevelDeliversNoRecords)
{
    ZLoggingCategory::setFilterRules("zu.positioning.geoclue2.debug=false");
    EXPECT_FALSE(logCategory().isDebugEnabled());
    EXPECT_STREQ(logCategory().categoryName(), "zu.positioning.geoclue2");
    auto source = makeSource();
    source->startUpdates();
    ASSERT_TRUE(waitForCall("Get:Location"));
    source->startUpdates();
    EXPECT_TRUE(logRecords(ZtDebugMsg).empty());
    EXPECT_TRUE(hasLog(ZtWarningMsg, "Already running"));
}
