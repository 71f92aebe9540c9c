// The location service dies (SIGKILL) at each step of the client's road; the
// source survives it, reports the call that was pending, drops the client that
// went with the service, and follows the service when it comes back: a client
// that is still wanted is acquired again and positions continue.
#include "FaultsTest.h"

#include <csignal>

namespace {

enum class Phase
{
    Acquiring, // GetClient in flight
    Starting,  // Start in flight
    Running,   // client started, nothing in flight
    Stopping,  // Stop in flight
};

struct KillCase
{
    const char *name;
    Phase phase;
    // The step whose reply was pending when the service died: its error reply
    // (the bus answers for a peer that left) is reported through `error`.
    const char *failureLog; // nullptr: nothing was pending, nothing is reported
    ZtMsgType level;
};

const KillCase killCases[] = {
    {"acquiring", Phase::Acquiring, "Unable to obtain the client patch:", ZtWarningMsg},
    {"starting", Phase::Starting, "Unable to start the client:", ZtCriticalMsg},
    {"running", Phase::Running, nullptr, ZtCriticalMsg},
    {"stopping", Phase::Stopping, "Unable to stop the client:", ZtCriticalMsg},
};

class FaultsServiceKill : public FaultsTest, public ::testing::WithParamInterface<KillCase>
{};

void PrintTo(const KillCase &c, std::ostream *out)
{
    *out << c.name;
}

} // namespace

TEST_P(FaultsServiceKill, SourceSurvivesAndRecoversWhenTheServiceComesBack)
{
    const KillCase &c = GetParam();
    // Long enough that the reply is still pending when the service is killed.
    if (c.phase == Phase::Acquiring) {
        ASSERT_TRUE(control->delayNext("GetClient", 20000));
    }
    if (c.phase == Phase::Starting) {
        ASSERT_TRUE(control->delayNext("Start", 20000));
    }
    if (c.phase == Phase::Stopping) {
        ASSERT_TRUE(control->delayNext("Stop", 20000));
    }
    ASSERT_TRUE(control->publish(10.0, 20.0));

    auto *source = new ZGeoPositionInfoSourceGeoclue2(app.get());
    SourceSpy spy(*source);
    source->startUpdates();
    switch (c.phase) {
    case Phase::Acquiring:
        ASSERT_TRUE(waitForCall("GetClient"));
        break;
    case Phase::Starting:
        ASSERT_TRUE(waitForCall("Start"));
        break;
    case Phase::Running:
        ASSERT_TRUE(waitUntil([&] { return spy.positionCount >= 1; }));
        spin(200); // the simulator also announces its current fix after the Start reply
        break;
    case Phase::Stopping:
        ASSERT_TRUE(waitUntil([&] { return spy.positionCount >= 1; }));
        spin(200); // the simulator also announces its current fix after the Start reply
        source->endUpdates();
        ASSERT_TRUE(waitForCall("Stop"));
        break;
    }

    simulator->kill(SIGKILL);
    if (c.failureLog) {
        ASSERT_TRUE(waitUntil([&] { return !spy.errors.empty(); }));
        EXPECT_EQ(spy.errors, std::vector{ZGeoPositionInfoSource::AccessError});
        EXPECT_TRUE(hasLogStartingWith(c.level, c.failureLog)) << c.failureLog;
    } else {
        // Nothing was pending, so nothing is reported: the client just went.
        ASSERT_TRUE(waitUntil([&] {
            return hasLogStartingWith(ZtWarningMsg,
                                      "The location service left the bus; its client is gone:");
        }));
        EXPECT_TRUE(spy.errors.empty());
    }
    EXPECT_EQ(Access::client(*source), nullptr);
    spin(200);
    EXPECT_EQ(spy.timeouts, 0);

    // With the service gone, the queries still answer.
    if (c.phase >= Phase::Running) {
        EXPECT_TRUE(source->lastKnownFix().isValid());
    }
    const std::size_t errors = spy.errors.size();
    EXPECT_EQ(source->supportedMethods(), ZGeoPositionInfoSource::NoPositioningMethods);
    spy.errors.resize(errors); // that query's own error

    // Back again: the service is not asked before it is there, and a source
    // that still wants positions gets them from the new instance.
    EXPECT_EQ(Access::client(*source), nullptr);
    ASSERT_TRUE(restartSimulator());
    ASSERT_TRUE(control->publish(30.0, 40.0));
    const long before = spy.positionCount;
    if (c.phase == Phase::Stopping) {
        spin(300);
        EXPECT_EQ(countOf("GetClient"), 0) << "nothing wants a client";
        source->requestSingleUpdate(10000);
    }
    ASSERT_TRUE(waitUntil([&] { return spy.positionCount > before; }, 10000));
    EXPECT_DOUBLE_EQ(spy.lastPosition.coordinate().latitude(), 30.0);
    EXPECT_EQ(countOf("GetClient"), 1) << "one new client, from the new instance";
    EXPECT_EQ(spy.errors.size(), errors) << "a restart that recovered is no error";
    EXPECT_EQ(spy.timeouts, 0);
    if (c.phase == Phase::Stopping) {
        ASSERT_TRUE(waitForCall("Stop")); // the single request ends its client
    } else {
        ASSERT_TRUE(control->publish(31.0, 41.0));
        ASSERT_TRUE(waitUntil([&] { return spy.lastPosition.coordinate().latitude() == 31.0; }));
    }
    delete source;
}

INSTANTIATE_TEST_SUITE_P(Phases, FaultsServiceKill, ::testing::ValuesIn(killCases),
                         [](const auto &testInfo) { return std::string(testInfo.param.name); });
