// The service refuses one read of a Location (it has removed the object, or it
// died between the signal and the reads): nothing is made up for the value
// that did not come, and without a coordinate there is no position at all.
#include "FaultsTest.h"

#include <support/SampleLocation.h>

#include <zu/core/ZDateTime.h>

#include <algorithm>
#include <functional>
#include <map>

namespace {

using Info = ZGeoPositionInfo;

// A complete Location whose accuracy is 0.
zutest::LocationProperties location()
{
    // The source takes an accuracy of 0 for a satellite-grade fix, so the case that loses the
    // accuracy can tell a value that never came from one that was filled in with 0.
    return zutest::sampleLocation({{"Accuracy", 0.0}});
}

struct ReadCase
{
    const char *member;
    // Empty: no position at all.
    std::function<void(const Info &info, bool satellite)> check;
};

const ReadCase readCases[] = {
    {"Get:Latitude", {}},
    {"Get:Longitude", {}},
    {"Get:Altitude",
     [](const Info &i, bool) {
         EXPECT_FALSE(i.coordinate().hasAltitude());
         // The altitude belongs to the coordinate and is no attribute, so accuracy, speed and
         // heading still make 3.
         EXPECT_EQ(i.attributeCount(), 3);
     }},
    {"Get:Timestamp",
     [](const Info &i, bool) {
         const int64_t now = ZDateTime::currentDateTime().toMSecsSinceEpoch();
         // Without a time stamp the position carries the current time; the check allows 10 s
         // either way.
         EXPECT_NEAR(static_cast<double>(i.timestamp().toMSecsSinceEpoch()),
                     static_cast<double>(now), 10000.0);
     }},
    {"Get:Accuracy",
     [](const Info &i, bool satellite) {
         EXPECT_FALSE(i.hasAttribute(Info::HorizontalAccuracy));
         EXPECT_FALSE(satellite) << "an accuracy that did not come is not 0";
     }},
    {"Get:Speed",
     [](const Info &i, bool) {
         EXPECT_FALSE(i.hasAttribute(Info::GroundSpeed));
         // A refused read costs only its own value: the heading of the same Location is kept.
         EXPECT_TRUE(i.hasAttribute(Info::Direction));
     }},
    {"Get:Heading", [](const Info &i, bool) { EXPECT_FALSE(i.hasAttribute(Info::Direction)); }},
};

using FaultsUnreadableLocation = FaultsTest;

} // namespace

// Each case arms one refusal, publishes the same complete Location and compares the source with a
// snapshot taken just before. The cases share one source, so each starts from what the previous
// one left behind.
TEST_F(FaultsUnreadableLocation, RefusedReadsInventNothing)
{
    ZGeoPositionInfoSourceGeoclue2 source(app.get());
    SourceSpy spy(source);
    source.startUpdates();
    ASSERT_TRUE(waitForCall("Get:Location"));
    spin(100);
    ASSERT_TRUE(control->publishLocation(location()));
    // The first two cases expect the known position to survive, so a complete one (latitude 52.5)
    // has to be in place before the loop.
    ASSERT_TRUE(waitUntil([&] { return spy.lastPosition.coordinate().latitude() == 52.5; }));
    spin(100);

    for (const ReadCase &c : readCases) {
        SCOPED_TRACE(c.member);
        const long before = spy.positionCount;
        const ZGeoPositionInfo known = source.lastKnownFix();
        const bool satellite = source.lastKnownFix(true).isValid();
        // Get:Heading stands for the whole batch of reads: if its count grows by one, the batch
        // went out once, even though another member was refused.
        const int reads = countOf("Get:Heading");
        // Armed before the Location is published, because the publication is what sets off the
        // reads.
        ASSERT_TRUE(control->failNext(c.member, "org.freedesktop.DBus.Error.UnknownObject",
                                      "No such object"));
        ASSERT_TRUE(control->publishLocation(location()));
        if (c.check) {
            ASSERT_TRUE(waitUntil([&] { return spy.positionCount == before + 1; }));
            c.check(spy.lastPosition, source.lastKnownFix(true).isValid());
            EXPECT_EQ(source.lastKnownFix(), spy.lastPosition);
            continue;
        }
        ASSERT_TRUE(waitUntil([&] {
            return hasLogStartingWith(ZtCriticalMsg, "Unable to read the location object: "
                                                     "\"org.freedesktop.DBus.Error.UnknownObject\" "
                                                     "\"No such object\"");
        }));
        // Gives a position that wrongly follows the message time to arrive before the count is
        // compared.
        spin(50);
        EXPECT_EQ(spy.positionCount, before);
        EXPECT_EQ(source.lastKnownFix(), known);
        EXPECT_EQ(source.lastKnownFix(true).isValid(), satellite);
        // The seven reads go out together; none is made again.
        EXPECT_EQ(countOf("Get:Heading"), reads + 1) << "the reads were sent once";
        // Latitude and longitude fail with the same text; if the old record stayed, the longitude
        // case would stop waiting before its own read was refused.
        logs.clear();
    }
    // A refused read shows up as a critical message in the log, not as an error of the source.
    EXPECT_TRUE(spy.errors.empty());
}

TEST_F(FaultsUnreadableLocation, SingleRequestWaitsForALocationThatCanBeRead)
{
    // The current fix is handed on twice after Start (from the Client's
    // Location and with LocationUpdated); neither can be read.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(control->failNext("Get:Latitude", "org.freedesktop.DBus.Error.UnknownObject",
                                      "No such object"));
    }
    ASSERT_TRUE(control->publish(10.0, 20.0));
    ZGeoPositionInfoSourceGeoclue2 source(app.get());
    SourceSpy spy(source);
    source.requestSingleUpdate(5000);
    const auto unreadable = [&] {
        return std::count_if(logs.begin(), logs.end(), [](const LogRecord &r) {
            return r.level == ZtCriticalMsg && r.text.rfind("Unable to read", 0) == 0;
        });
    };
    // Both refusals are used up at this point, so the next publication can be read and its
    // latitude, 30, belongs to the first position the spy sees.
    ASSERT_TRUE(waitUntil([&] { return unreadable() == 2; }));
    spin(100);
    EXPECT_EQ(spy.positionCount, 0);
    EXPECT_EQ(countOf("Stop"), 0) << "the request is still pending";

    ASSERT_TRUE(control->publish(30.0, 40.0));
    ASSERT_TRUE(waitUntil([&] { return spy.positionCount == 1; }));
    EXPECT_EQ(spy.lastPosition.coordinate().latitude(), 30.0);
    ASSERT_TRUE(waitForCall("Stop"));
    EXPECT_EQ(spy.timeouts, 0);
}
