// The location service dies (SIGKILL) at each step of the client's road; the
// source survives it, abandons the call that was pending (its failure belongs
// to the restart and is no error of the source), drops the client that went
// with the service, and follows the service when it comes back: a client that
// is still wanted is acquired again and positions continue.
#include "FaultsTest.h"

#include <csignal>

namespace {

enum class Phase
{
    Acquiring, // CreateClient in flight
    Starting,  // Start in flight
    Running,   // client started, nothing in flight
    Stopping,  // Stop in flight
};

struct KillCase
{
    const char *name;
    Phase phase;
    // What the source says of the departure (a warning).
    const char *departureLog;
};

constexpr const char *clientGone = "The location service left the bus; its client is gone:";

const KillCase killCases[] = {
    {"acquiring", Phase::Acquiring,
     "The location service is not on the bus; waiting for it to come back"},
    {"starting", Phase::Starting, clientGone},
    {"running", Phase::Running, clientGone},
    {"stopping", Phase::Stopping, clientGone},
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
        ASSERT_TRUE(control->delayNext("CreateClient", 20000));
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
        ASSERT_TRUE(waitForCall("CreateClient"));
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
    ASSERT_TRUE(waitUntil([&] { return hasLogStartingWith(ZtWarningMsg, c.departureLog); }));
    EXPECT_EQ(Access::client(*source), nullptr);
    spin(400); // past the wait for a departure's notice
    EXPECT_TRUE(spy.errors.empty());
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
        EXPECT_EQ(countOf("CreateClient"), 0) << "nothing wants a client";
        source->requestSingleUpdate(10000);
    }
    ASSERT_TRUE(waitUntil([&] { return spy.positionCount > before; }, 10000));
    EXPECT_DOUBLE_EQ(spy.lastPosition.coordinate().latitude(), 30.0);
    EXPECT_EQ(countOf("CreateClient"), 1) << "one new client, from the new instance";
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

// A service that dies right after each CreateClient (a crash loop; the next
// instance comes at once): the source asks each new instance with a growing
// pause, says once that it keeps failing and raises its error once, instead
// of a warning and a new client every time; a position ends the loop's count.
TEST_F(FaultsTest, ServiceInACrashLoopIsAskedLessOftenAndReportedOnce)
{
    auto *source = new ZGeoPositionInfoSourceGeoclue2(app.get());
    SourceSpy spy(*source);
    source->startUpdates();
    constexpr int Departures = 4;
    for (int n = 0; n < Departures; ++n) {
        ASSERT_TRUE(waitForCall("CreateClient", 1, 10000)) << "instance " << n;
        simulator->kill(SIGKILL);
        spin(100); // the source hears of the departure
        ASSERT_TRUE(restartSimulator());
    }
    const std::string keepsLeaving = "The location service keeps leaving the bus without a "
                                     "position; asking it again less often";
    ASSERT_TRUE(waitUntil([&] { return !spy.errors.empty(); }));
    spin(100);
    EXPECT_EQ(spy.errors, std::vector{ZGeoPositionInfoSource::AccessError});
    std::size_t reported = 0;
    for (const LogRecord &record : logRecords(ZtCriticalMsg))
        reported += record.text == keepsLeaving ? 1 : 0;
    EXPECT_EQ(reported, 1u);

    // This instance stays and serves.
    ASSERT_TRUE(waitForCall("Get:Location", 1, 20000));
    ASSERT_TRUE(control->publish(30.0, 40.0));
    ASSERT_TRUE(waitUntil([&] { return spy.positionCount >= 1; }));
    delete source;
}

// The sources of a process hear of the service through one watcher: each
// source that listens is told, one deleted before the service comes back is
// not, and one made while the service is away follows it when it comes.
TEST_F(FaultsTest, EverySourceThatListensFollowsARestart)
{
    ASSERT_TRUE(control->publish(10.0, 20.0));
    auto *kept = new ZGeoPositionInfoSourceGeoclue2(app.get());
    auto *deleted = new ZGeoPositionInfoSourceGeoclue2(app.get());
    SourceSpy keptSpy(*kept);
    SourceSpy deletedSpy(*deleted);
    kept->startUpdates();
    deleted->startUpdates();
    ASSERT_TRUE(
        waitUntil([&] { return keptSpy.positionCount >= 1 && deletedSpy.positionCount >= 1; }));
    spin(200); // the simulator also announces its current fix after the Start reply

    simulator->kill(SIGKILL);
    const auto departures = [&] {
        std::size_t told = 0;
        for (const LogRecord &record : logRecords(ZtWarningMsg))
            told += record.text.rfind(clientGone, 0) == 0 ? 1 : 0;
        return told;
    };
    ASSERT_TRUE(waitUntil([&] { return departures() == 2; }));
    delete deleted;
    auto *made = new ZGeoPositionInfoSourceGeoclue2(app.get());
    SourceSpy madeSpy(*made);

    ASSERT_TRUE(restartSimulator());
    ASSERT_TRUE(control->publish(30.0, 40.0));
    made->startUpdates();
    const long before = keptSpy.positionCount;
    ASSERT_TRUE(waitUntil(
        [&] { return keptSpy.positionCount > before && madeSpy.positionCount >= 1; }, 10000));
    EXPECT_DOUBLE_EQ(keptSpy.lastPosition.coordinate().latitude(), 30.0);
    EXPECT_DOUBLE_EQ(madeSpy.lastPosition.coordinate().latitude(), 30.0);
    spin(200);
    EXPECT_EQ(countOf("CreateClient"), 2) << "one new client for each source that is left";
    EXPECT_TRUE(keptSpy.errors.empty());
    EXPECT_TRUE(madeSpy.errors.empty());
    delete made;
    delete kept;
}
