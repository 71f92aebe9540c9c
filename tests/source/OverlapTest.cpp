#include "SourceTest.h"

#include <algorithm>

TEST_F(SourceTest, EndUpdatesWhileGetClientIsInFlightLeavesAnIdleClient)
{
    ASSERT_TRUE(control->delayNext("GetClient", 400));
    auto source = makeSource();
    source->startUpdates();
    ASSERT_TRUE(waitForCall("GetClient"));
    source->endUpdates();
    ASSERT_TRUE(waitForCall("Set:RequestedAccuracyLevel"));
    spin(200);
    // Configured, not started: nothing wants it.
    EXPECT_NE(Access::client(*source), nullptr);
    EXPECT_EQ(countOf("Start"), 0);
    EXPECT_EQ(countOf("Stop"), 0);

    // The next request starts it directly, without writing the settings again.
    source->startUpdates();
    ASSERT_TRUE(waitForCall("Get:Location"));
    EXPECT_EQ(countOf("GetClient"), 1);
    EXPECT_EQ(countOf("Set:DesktopId"), 1);
}

TEST_F(SourceTest, EndUpdatesWhileStartIsInFlightStopsAndDropsTheClient)
{
    ASSERT_TRUE(control->delayNext("Start", 400));
    auto source = makeSource();
    SourceSpy spy(*source);
    source->startUpdates();
    ASSERT_TRUE(waitForCall("Start"));
    source->endUpdates();
    ASSERT_TRUE(waitForCall("Stop"));
    ASSERT_TRUE(waitUntil([&] { return Access::client(*source) == nullptr; }));
    spin(600); // past the delayed Start reply
    EXPECT_EQ(Access::client(*source), nullptr);
    EXPECT_TRUE(spy.errors.empty());
}

TEST_F(SourceTest, StartUpdatesWhileStopIsInFlightEndsWithoutClient)
{
    auto source = makeSource();
    SourceSpy spy(*source);
    source->startUpdates();
    ASSERT_TRUE(waitForCall("Get:Location"));
    ASSERT_TRUE(control->delayNext("Stop", 400));
    source->endUpdates();
    ASSERT_TRUE(waitForCall("Stop"));
    source->startUpdates(); // Start on the client that is being stopped
    ASSERT_TRUE(waitForCall("Start", 2));
    ASSERT_TRUE(waitUntil([&] { return Access::client(*source) == nullptr; }));
    // Running, but no client: nothing arrives until the next activation.
    const std::size_t positions = spy.positions.size();
    ASSERT_TRUE(control->publish(3.0, 4.0));
    spin(300);
    EXPECT_EQ(spy.positions.size(), positions);
    EXPECT_EQ(countOf("GetClient"), 1);
}

// Under AddressSanitizer a reply handler running on the destroyed source shows
// as a use after free; in any build no call may follow the destruction.
class DestroyedInFlight : public SourceTest, public ::testing::WithParamInterface<const char *>
{};

TEST_P(DestroyedInFlight, NoHandlerRunsAndNoStopIsSent)
{
    const std::string member = GetParam();
    const bool drop = member.rfind("Drop:", 0) == 0;
    const std::string target = drop ? member.substr(5) : member;
    ASSERT_TRUE(drop ? control->dropNext(target) : control->delayNext(target, 300));

    auto source = makeSource();
    source->requestSingleUpdate(5000);
    ASSERT_TRUE(waitForCall(target));
    const std::size_t calls = ownMembers().size();
    source.reset();
    spin(600); // past every delayed reply
    EXPECT_EQ(ownMembers().size(), calls);
    EXPECT_EQ(countOf("Stop"), 0);
}

INSTANTIATE_TEST_SUITE_P(Calls, DestroyedInFlight,
                         ::testing::Values("GetClient", "Start", "Drop:GetClient", "Drop:Start"),
                         [](const auto &param) {
                             std::string name = param.param;
                             name.erase(std::remove(name.begin(), name.end(), ':'), name.end());
                             return name;
                         });
