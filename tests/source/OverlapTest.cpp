#include "SourceTest.h"

#include <algorithm>

TEST_F(SourceTest, EndUpdatesWhileCreateClientIsInFlightGivesTheClientBack)
{
    ASSERT_TRUE(control->delayNext("CreateClient", 400));
    auto source = makeSource();
    source->startUpdates();
    ASSERT_TRUE(waitForCall("CreateClient"));
    source->endUpdates();
    // Nothing wants the client when it comes: it goes back unconfigured.
    ASSERT_TRUE(waitForCall("DeleteClient"));
    EXPECT_EQ(ownMembers(), (std::vector<std::string>{"CreateClient", "DeleteClient"}));
    EXPECT_EQ(Access::client(*source), nullptr);
    EXPECT_EQ(ownClients(), 0);

    // The next request asks for a new one.
    source->startUpdates();
    ASSERT_TRUE(waitForCall("Get:Location"));
    EXPECT_EQ(countOf("CreateClient"), 2);
    EXPECT_EQ(ownStartedClients(), 1);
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

// A view that restarts its updates in one turn: the Stop's reply must not end
// the client that the restart wants.
TEST_F(SourceTest, StartUpdatesWhileStopIsInFlightStartsTheClientAgain)
{
    auto source = makeSource();
    SourceSpy spy(*source);
    ASSERT_TRUE(startAndWaitForFirstPosition(*source, spy, 1.0, 2.0));
    ASSERT_TRUE(control->delayNext("Stop", 300));
    source->endUpdates();
    source->startUpdates();
    ASSERT_TRUE(waitForCall("Start", 2));
    // The service may first announce its current fix anew for the restarted
    // client; the new fix comes after it.
    ASSERT_TRUE(control->publish(3.0, 4.0));
    ASSERT_TRUE(waitUntil([&] {
        return !spy.positions.empty() && spy.positions.back().coordinate().latitude() == 3.0;
    }));
    EXPECT_EQ(countOf("CreateClient"), 1);
    EXPECT_EQ(countOf("DeleteClient"), 0);
    EXPECT_EQ(ownStartedClients(), 1);
}

// The turn after an answer: the next single request, made while the first
// one's Stop is on its way, is answered (the service announces its current
// fix anew when the client starts again).
TEST_F(SourceTest, SingleRequestOnTheTurnAfterAnAnswerIsAnswered)
{
    auto source = makeSource();
    SourceSpy spy(*source);
    ASSERT_TRUE(control->publish(1.0, 2.0));
    source->requestSingleUpdate(5000);
    ASSERT_TRUE(waitUntil([&] { return spy.positions.size() == 1; }));
    ASSERT_TRUE(waitForCall("Stop"));
    source->requestSingleUpdate(5000);
    ASSERT_TRUE(waitForCall("Start", 2));
    ASSERT_TRUE(waitUntil([&] { return spy.positions.size() == 2; }));
    EXPECT_FALSE(Access::requestTimer(*source).isActive());
    EXPECT_EQ(spy.timeouts, 0);
    ASSERT_TRUE(waitForCall("DeleteClient"));
    EXPECT_EQ(ownClients(), 0);
}

// Under AddressSanitizer a reply handler running on the destroyed source shows
// as a use after free; in any build no call may follow the destruction.
class DestroyedInFlight : public SourceTest, public ::testing::WithParamInterface<const char *>
{};

TEST_P(DestroyedInFlight, NoHandlerRunsAndTheClientIsGivenBack)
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
    // No Stop, and no client left on the service: a client made after the
    // source went is given back when it comes.
    const std::vector<std::string> members = ownMembers();
    ASSERT_GE(members.size(), calls);
    for (std::size_t i = calls; i < members.size(); ++i)
        EXPECT_EQ(members[i], "DeleteClient");
    EXPECT_EQ(countOf("Stop"), 0);
    EXPECT_EQ(ownClients(), 0);
}

INSTANTIATE_TEST_SUITE_P(Calls, DestroyedInFlight,
                         ::testing::Values("CreateClient", "Start", "Drop:CreateClient",
                                           "Drop:Start"),
                         [](const auto &param) {
                             std::string name = param.param;
                             name.erase(std::remove(name.begin(), name.end(), ':'), name.end());
                             return name;
                         });
