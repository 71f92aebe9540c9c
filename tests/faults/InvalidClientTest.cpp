// A client that cannot be made from what the service handed out: nothing is
// started on it, the failure is said and raised once, and the report names it.
#include "FaultsTest.h"
#include "WrongReplyService.h"

TEST_F(FaultsTest, AClientPathThatIsNoPathMakesNoClientAndRaisesTheError)
{
    simulator.reset(); // the double takes the service's name
    WrongReplyService service(bus->address());
    ASSERT_TRUE(service.isServing());
    auto source = makeSource();
    SourceSpy spy(*source);
    source->startUpdates();
    ASSERT_TRUE(waitUntil([&] { return !spy.errors.empty(); }));
    spin(200);
    EXPECT_EQ(spy.errors,
              (std::vector<ZGeoPositionInfoSource::Error>{ZGeoPositionInfoSource::AccessError}));
    EXPECT_EQ(spy.errorCodeSeenInHandler[0], ZGeoPositionInfoSource::AccessError);
    EXPECT_TRUE(hasLogStartingWith(ZtCriticalMsg, "Unable to create the client object:"));
    EXPECT_EQ(source->property("failedCall").toString().toStdString(), "client-object");
    EXPECT_EQ(spy.positionCount, 0);
}
