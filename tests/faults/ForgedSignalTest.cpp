// Another peer sends the Client's LocationUpdated, with the real client's path
// and a Location it serves itself: the source ignores it, reads nothing, and
// the real service's positions still arrive.
#include "FaultsTest.h"
#include "ForgingPeer.h"

namespace {
int readsOfLocation(const std::vector<std::string> &members)
{
    int reads = 0;
    for (const std::string &member : members)
        reads += member.rfind("Get:", 0) == 0 && member != "Get:Location" ? 1 : 0;
    return reads;
}
} // namespace

TEST_F(FaultsTest, ForgedLocationUpdatedFromAnotherPeerIsIgnored)
{
    ZGeoPositionInfoSourceGeoclue2 source(app.get());
    SourceSpy spy(source);
    source.startUpdates();
    ASSERT_TRUE(waitForCall("Get:Location")); // started, no location yet
    OrgFreedesktopGeoClue2ClientInterface *client = Access::client(source);
    ASSERT_NE(client, nullptr);
    const std::string clientPath = client->path().toStdString();
    const int readsBefore = readsOfLocation(ownMembers());

    ForgingPeer forger(bus->address());
    ASSERT_TRUE(forger.isConnected());
    ASSERT_TRUE(forger.broadcastLocationUpdated(clientPath));
    ASSERT_TRUE(forger.sendLocationUpdatedTo(ownName(), clientPath));
    forger.serve();
    spin(500);

    EXPECT_EQ(spy.positionCount, 0);
    EXPECT_EQ(forger.reads(), 0);
    EXPECT_EQ(readsOfLocation(ownMembers()), readsBefore) << "the forged signal caused reads";
    EXPECT_TRUE(spy.errors.empty());

    // The real service is still heard.
    ASSERT_TRUE(control->publish(12.0, 34.0));
    ASSERT_TRUE(waitUntil([&] { return spy.positionCount == 1; }));
    EXPECT_DOUBLE_EQ(spy.lastPosition.coordinate().latitude(), 12.0);
    EXPECT_EQ(forger.reads(), 0);
}
