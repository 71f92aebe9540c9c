// A location that reaches the source after the application has stopped
// wanting positions (it was on its way when the application ended its
// updates): the position is handed on all the same, and the client is still
// stopped, once, and not started again.
#include "SourceTest.h"

TEST_F(SourceTest, UpdateWhileNothingWantsTheClientIsHandedOnAndTheClientStops)
{
    auto source = makeSource();
    SourceSpy spy(*source);
    ZObject context;
    ZObject::connect(source.get(), &ZGeoPositionInfoSource::positionUpdated, &context,
                     [&](const ZGeoPositionInfo &) {
                         if (spy.positions.size() == 1)
                             source->endUpdates();
                     });
    source->startUpdates();
    ASSERT_TRUE(waitForCall("Get:Location"));
    // Both announced before the source has read the first.
    ASSERT_TRUE(control->publish(1.0, 2.0));
    ASSERT_TRUE(control->publish(3.0, 4.0));
    ASSERT_TRUE(waitUntil([&] { return spy.positions.size() == 2; }));
    EXPECT_DOUBLE_EQ(spy.positions.back().coordinate().latitude(), 3.0);
    EXPECT_DOUBLE_EQ(source->lastKnownFix(false).coordinate().latitude(), 3.0);

    ASSERT_TRUE(waitUntil([&] { return ownStartedClients() == 0; }));
    spin(200);
    EXPECT_EQ(countOf("Stop"), 1);
    EXPECT_EQ(countOf("Start"), 1);
    EXPECT_TRUE(spy.errors.empty());
    EXPECT_EQ(spy.positions.size(), 2u);
}

// The same for the fix that the client holds when its Start is answered:
// the application ended its updates while the Start was on its way.
TEST_F(SourceTest, StartAnsweredAfterTheUpdatesEndedStillHandsOnItsFix)
{
    ASSERT_TRUE(control->publish(5.0, 6.0));
    ASSERT_TRUE(control->delayNext("Start", 300));
    auto source = makeSource();
    SourceSpy spy(*source);
    source->startUpdates();
    ASSERT_TRUE(waitForCall("Start"));
    source->endUpdates();
    ASSERT_TRUE(waitUntil([&] { return spy.positions.size() == 1; }));
    EXPECT_DOUBLE_EQ(spy.positions.back().coordinate().latitude(), 5.0);
    ASSERT_TRUE(waitUntil([&] { return ownStartedClients() == 0; }));
    EXPECT_EQ(countOf("Stop"), 1);
    EXPECT_TRUE(spy.errors.empty());
}
