// The source's report of its client, read by name through its properties as a
// program that only loads the plug-in reads it.
#include "SourceTest.h"

namespace {

std::string reported(const ZObject &source, const char *property)
{
    return source.property(property).toString().toStdString();
}

} // namespace

// The road is reported whatever the logging rules say: the records are for
// people, the report is what a program follows.
TEST_F(SourceTest, TheReportFollowsTheRoadWithItsRecordsTurnedOff)
{
    ZLoggingCategory::setFilterRules("zu.positioning.geoclue2.debug=false\n"
                                     "zu.positioning.geoclue2.warning=false");
    ASSERT_TRUE(control->dropNext("Start"));
    auto source = makeSource();
    EXPECT_EQ(reported(*source, "clientStage"), "awaiting-client");
    source->startUpdates();
    ASSERT_TRUE(waitForCall("Start"));
    ASSERT_TRUE(waitUntil([&] { return reported(*source, "clientStage") == "starting"; }));

    // A Start that is answered; the source above still waits for its own.
    auto served = makeSource();
    SourceSpy spy(*served);
    ASSERT_TRUE(startAndWaitForFirstPosition(*served, spy, 1.0, 2.0));
    EXPECT_EQ(reported(*served, "clientStage"), "positioned");
    EXPECT_EQ(reported(*served, "failedCall"), "");
    EXPECT_EQ(reported(*served, "refusedSetting"), "");
}

// The failed call with the service's error name and message apart (the
// CreateClient record runs them together), and the first refused setting.
TEST_F(SourceTest, TheReportNamesTheFailedCallAndTheFirstRefusedSetting)
{
    struct Case
    {
        const char *member;
        const char *call;
    };
    for (const Case &c : {Case{"CreateClient", "acquire"}, Case{"Start", "start"}}) {
        SCOPED_TRACE(c.member);
        ASSERT_TRUE(control->failNext("Set:TimeThreshold",
                                      "org.freedesktop.DBus.Error.AccessDenied", "Not yours"));
        ASSERT_TRUE(control->failNext("Set:RequestedAccuracyLevel",
                                      "org.freedesktop.DBus.Error.InvalidArgs", "No level"));
        ASSERT_TRUE(
            control->failNext(c.member, "org.freedesktop.DBus.Error.AccessDenied", "Not allowed"));
        auto source = makeSource();
        SourceSpy spy(*source);
        source->startUpdates();
        ASSERT_TRUE(waitUntil([&] { return !spy.errors.empty(); }));
        EXPECT_EQ(reported(*source, "failedCall"), c.call);
        EXPECT_EQ(reported(*source, "failedCallError"), "org.freedesktop.DBus.Error.AccessDenied");
        EXPECT_EQ(reported(*source, "failedCallMessage"), "Not allowed");
        // A CreateClient that failed made no client to refuse a setting.
        const bool configured = std::string(c.call) == "start";
        EXPECT_EQ(reported(*source, "refusedSetting"), configured ? "TimeThreshold" : "");
        EXPECT_EQ(reported(*source, "refusedSettingError"),
                  configured ? "org.freedesktop.DBus.Error.AccessDenied" : "");
        EXPECT_EQ(reported(*source, "refusedSettingMessage"), configured ? "Not yours" : "");
        EXPECT_EQ(reported(*source, "clientStage"), configured ? "starting" : "awaiting-client");
        control->reset();
    }
}
