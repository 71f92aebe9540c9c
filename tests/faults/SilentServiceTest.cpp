// A service that never answers: a single update still ends at its timeout, and
// the synchronous reads that wait for a slow service return.
#include "FaultsTest.h"

#include <chrono>

namespace {
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct DropCase
{
    const char *member;
    std::vector<std::string> expectedCalls; // what reaches the service, in order
};

class FaultsSilentService : public FaultsTest, public ::testing::WithParamInterface<DropCase>
{};

const DropCase dropCases[] = {
    {"CreateClient", {"CreateClient"}},
    // One call at a time: the client that has not answered its Start is
    // stopped when that answer (or its failure) comes, not before.
    {"Start",
     {"CreateClient", "Set:DesktopId", "Set:TimeThreshold", "Set:RequestedAccuracyLevel", "Start"}},
};

constexpr int RequestTimeoutMs = 1500;
void PrintTo(const DropCase &c, std::ostream *out)
{
    *out << c.member;
}

} // namespace

TEST_P(FaultsSilentService, SingleUpdateEndsWithUpdateTimeoutAtItsTimeout)
{
    ASSERT_TRUE(control->dropNext(GetParam().member));
    ASSERT_TRUE(control->publish(1.0, 2.0));
    ZGeoPositionInfoSourceGeoclue2 source(app.get());
    SourceSpy spy(source);

    const auto start = Clock::now();
    source.requestSingleUpdate(RequestTimeoutMs);
    ASSERT_TRUE(waitUntil([&] { return spy.timeouts == 1; }, RequestTimeoutMs + 3000));
    EXPECT_GE(secondsSince(start), RequestTimeoutMs / 1000.0 - 0.05);
    EXPECT_TRUE(spy.errors.empty());
    EXPECT_EQ(spy.positionCount, 0);

    spin(300);
    EXPECT_EQ(spy.timeouts, 1);
    EXPECT_EQ(ownMembers(), GetParam().expectedCalls);
}

INSTANTIATE_TEST_SUITE_P(Dropped, FaultsSilentService, ::testing::ValuesIn(dropCases),
                         [](const auto &testInfo) { return std::string(testInfo.param.member); });

// The synchronous reads block the thread until the service answers, and only
// until then: a slow service delays, it does not hang the application.
TEST_F(FaultsTest, SlowSynchronousReadsReturnWhenTheServiceAnswers)
{
    ASSERT_TRUE(control->setAvailableAccuracyLevel(4));
    ASSERT_TRUE(control->delayNext("Get:AvailableAccuracyLevel", 1500));
    ZGeoPositionInfoSourceGeoclue2 source(app.get());
    SourceSpy spy(source);
    const auto start = Clock::now();
    EXPECT_EQ(source.supportedMethods(), ZGeoPositionInfoSource::NonSatellitePositioningMethods);
    EXPECT_GE(secondsSince(start), 1.4);
    EXPECT_TRUE(spy.errors.empty());

    // A slow Location and a slow Latitude still make a position.
    ASSERT_TRUE(control->publish(5.0, 6.0));
    ASSERT_TRUE(control->delayNext("Get:Location", 1000));
    ASSERT_TRUE(control->delayNext("Get:Latitude", 1000));
    source.requestSingleUpdate(10000);
    ASSERT_TRUE(waitUntil([&] { return spy.positionCount >= 1; }, 10000));
    EXPECT_DOUBLE_EQ(spy.lastPosition.coordinate().latitude(), 5.0);
    EXPECT_EQ(spy.timeouts, 0);
}
