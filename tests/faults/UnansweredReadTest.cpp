// A service that leaves one read of a position unanswered: that position is
// dropped at the reads' own deadline with one warning, the updates that came
// meanwhile are dropped unread but for the newest, which is handed on, and the
// application's timers run between the two deliveries.
#include "FaultsTest.h"

#include <zu/core/ZTimer.h>

#include <chrono>

namespace {
constexpr const char *Unanswered = "Dropped a location whose reads were not answered in time:";

// A position as the application saw it come: its latitude, and how often the
// application's timer had fired since the unanswered position was dropped.
struct Seen
{
    double latitude;
    int ticksSinceDropped;
};
} // namespace

TEST_F(FaultsTest, UnansweredReadCostsOnePositionAndStarvesNoTimer)
{
    ZGeoPositionInfoSourceGeoclue2 source(app.get());
    SourceSpy spy(source);
    ASSERT_TRUE(startAndWaitForFirstPosition(source, spy, 1.0, 1.0));
    spin(200); // the fix that follows Start comes first
    Access::road<SystemRoad>(source)->setLocationReadTimeout(std::chrono::milliseconds(300));

    int ticksSinceDropped = 0;
    ZTimer timer;
    timer.setInterval(20);
    ZObject::connect(&timer, &ZTimer::timeout, &timer, [&] {
        if (hasLogStartingWith(ZtWarningMsg, Unanswered))
            ++ticksSinceDropped;
    });
    timer.start();
    std::vector<Seen> seen;
    ZObject context;
    ZObject::connect(&source, &ZGeoPositionInfoSource::positionUpdated, &context,
                     [&](const ZGeoPositionInfo &position) {
                         seen.push_back({position.coordinate().latitude(), ticksSinceDropped});
                     });

    // The first fix's Heading is never answered; three more follow at once
    // and wait behind it.
    ASSERT_TRUE(control->dropNext("Get:Heading"));
    for (const double latitude : {10.0, 11.0, 12.0, 13.0})
        ASSERT_TRUE(control->publish(latitude, 20.0));
    ASSERT_TRUE(waitUntil([&] { return !seen.empty(); }, 10000));
    spin(300);

    ASSERT_EQ(seen.size(), 1u) << "the unanswered fix and the superseded ones give nothing";
    EXPECT_DOUBLE_EQ(seen[0].latitude, 13.0);
    EXPECT_GE(seen[0].ticksSinceDropped, 1) << "the timer runs between two deliveries";
    std::size_t warnings = 0;
    for (const LogRecord &record : logRecords(ZtWarningMsg))
        warnings += record.text.rfind(Unanswered, 0) == 0;
    EXPECT_EQ(warnings, 1u);
    EXPECT_TRUE(hasLog(ZtDebugMsg, "Dropped superseded location updates: 2"));
    EXPECT_EQ(spy.errors.size(), 0u);
    EXPECT_DOUBLE_EQ(source.lastKnownFix().coordinate().latitude(), 13.0);

    // The service answers again: every fix is handed on as before.
    ASSERT_TRUE(control->publish(14.0, 20.0));
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }));
    EXPECT_DOUBLE_EQ(seen[1].latitude, 14.0);
}
