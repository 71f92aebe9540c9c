// A service that holds CreateClient for longer than a call may take (GeoClue2
// does until an agent of the user registers) and then completes it: the one
// call waits for its answer, and the client it made is the one the source
// uses. A timed-out call would have left that client on the service, given
// back by nobody.
#include "FaultsTest.h"

#include <cstdlib>

TEST_F(FaultsTest, HeldCreateClientIsAwaitedAndItsClientUsed)
{
    // The connection reads its call timeout when it first needs it.
    ASSERT_EQ(setenv("SYSTEMD_BUS_TIMEOUT", "300ms", 1), 0);
    ASSERT_TRUE(control->publish(48.0, 11.0));
    ASSERT_TRUE(control->delayNext("CreateClient", 1000));
    ZGeoPositionInfoSourceGeoclue2 source(app.get());
    SourceSpy spy(source);
    source.startUpdates();
    ASSERT_TRUE(waitUntil([&] { return spy.positionCount >= 1; }));
    spin(200);

    EXPECT_TRUE(spy.errors.empty());
    EXPECT_EQ(countOf("CreateClient"), 1);
    EXPECT_EQ(ownClients(), 1);
    EXPECT_EQ(ownStartedClients(), 1);
}

TEST_F(FaultsTest, SingleRequestsWhileCreateClientIsHeldShareTheOneCall)
{
    ASSERT_EQ(setenv("SYSTEMD_BUS_TIMEOUT", "300ms", 1), 0);
    ASSERT_TRUE(control->publish(48.0, 11.0));
    ASSERT_TRUE(control->delayNext("CreateClient", 1500));
    ZGeoPositionInfoSourceGeoclue2 source(app.get());
    SourceSpy spy(source);
    source.requestSingleUpdate(1000);
    ASSERT_TRUE(waitUntil([&] { return spy.timeouts == 1; }));
    EXPECT_EQ(spy.positionCount, 0);

    // Asked again while the call is still held: no second call; the client it
    // brings answers this request and is then given back.
    source.requestSingleUpdate(5000);
    ASSERT_TRUE(waitUntil([&] { return spy.positionCount == 1; }));
    EXPECT_TRUE(waitUntil([&] { return ownClients() == 0; }));
    EXPECT_EQ(countOf("CreateClient"), 1);
    EXPECT_EQ(spy.timeouts, 1);
    EXPECT_TRUE(spy.errors.empty());
}
