/*
 * Checks what the source logs over a session, that a fix is handed on once, and that a filter rule
 * silences one level only. Texts known in full are looked up with hasLog, while those ending in a
 * varying path or position are counted by their beginning. The rule and the early fix are put in
 * place before the source is made, so they hold from its first call on.
 */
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
    // Counts the records that begin with prefix: rfind with position 0 can match only at the start
    // of the text. It works on the list copied above, so what the stop logs later is not counted.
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

// The service announces the fix it has before its Start reply, and the
// source reads the client's Location after the reply: the same object, handed
// on once.
TEST_F(SourceTest, TheFixOfAStartIsHandedOnOnce)
{
    // Published before the source exists, so the service already has a fix to announce when the
    // client starts.
    ASSERT_TRUE(control->publish(5.0, 6.0));
    auto source = makeSource();
    SourceSpy spy(*source);
    source->startUpdates();
    ASSERT_TRUE(waitForCall("Get:Location"));
    ASSERT_TRUE(waitUntil([&] { return spy.positions.size() == 1; }));
    spin(300);
    EXPECT_EQ(spy.positions.size(), 1u);
    // Shows that the object was also read only once, not read twice with the second position held
    // back.
    EXPECT_EQ(countOf("Get:Latitude"), 1);
    // A new object is a new fix, whatever its values.
    ASSERT_TRUE(control->publish(5.0, 6.0));
    ASSERT_TRUE(waitUntil([&] { return spy.positions.size() == 2; }));
}

TEST_F(SourceTest, DisabledDebugLevelDeliversNoRecords)
{
    ZLoggingCategory::setFilterRules("zu.positioning.geoclue2.debug=false");
    EXPECT_FALSE(logCategory().isDebugEnabled());
    EXPECT_STREQ(logCategory().categoryName(), "zu.positioning.geoclue2");
    auto source = makeSource();
    source->startUpdates();
    ASSERT_TRUE(waitForCall("Get:Location"));
    // A second start is misuse and logs a warning, which shows that the rule turned off debug
    // records and not the whole category.
    source->startUpdates();
    EXPECT_TRUE(logRecords(ZtDebugMsg).empty());
    EXPECT_TRUE(hasLog(ZtWarningMsg, "Already running"));
}
