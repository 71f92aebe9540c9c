/*
 * Runs a source through continuous updates against a simulated location service and checks both
 * the positions it emits and the bus calls it makes. The control object publishes fixes or changes
 * the service's accuracy level, and the calls recorded for the source are then read back in order.
 * Checks of a later step note the number of calls first and compare only what was added after it.
 * A wait for a known call or position lets the session reach a certain point; a short spin after
 * it gives surplus calls time to show.
 */
#include "SourceTest.h"

#include <bus/OrgFreedesktopGeoClue2LocationInterface.h>

namespace {

// Looks only at what children() lists. zobject_cast gives null for a child of another type, which
// then adds 0.
int locationProxiesOf(const ZObject &object)
{
    int count = 0;
    for (ZObject *child : object.children())
        count += zobject_cast<OrgFreedesktopGeoClue2LocationInterface>(child) ? 1 : 0;
    return count;
}

// Gives the entries from index from on. The index is clamped to the size, so with 6 entries both 6
// and 9 give an empty list, not an iterator past the end.
std::vector<std::string> tail(const std::vector<std::string> &all, std::size_t from)
{
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
}

} // namespace

// Walks through one whole session: the settings are written before Start, Location is read after
// it, and the client is let go once Stop has been sent.
TEST_F(SourceTest, ContinuousUpdatesConfigureStartReadAndStop)
{
    auto source = makeSource();
    SourceSpy spy(*source);
    // The count is taken inside the signal, because a look after the emission could not tell
    // whether the proxy was a child while receivers ran.
    std::vector<int> proxiesDuringEmission;
    ZObject::connect(source.get(), &ZGeoPositionInfoSource::positionUpdated, source.get(),
                     [&] { proxiesDuringEmission.push_back(locationProxiesOf(*source)); });

    source->startUpdates();
    ASSERT_TRUE(waitForCall("Get:Location"));
    EXPECT_EQ(ownMembers(),
              (std::vector<std::string>{"CreateClient", "Set:DesktopId", "Set:TimeThreshold",
                                        "Set:RequestedAccuracyLevel", "Start", "Get:Location"}));
    EXPECT_TRUE(spy.positions.empty()); // the service has no location yet

    for (int n = 1; n <= 2; ++n) {
        // Taken before publishing, so that tail() leaves only the calls this fix causes. In the
        // first pass it is 6, the calls listed above.
        const std::size_t before = ownMembers().size();
        ASSERT_TRUE(control->publish(10.0 * n, 20.0));
        ASSERT_TRUE(waitUntil([&] { return spy.positions.size() == static_cast<std::size_t>(n); }));
        // The position can arrive before a surplus call or a second emission does, so leave time
        // for either before comparing.
        spin(100);
        // One proxy and seven reads per location, nothing more on the bus.
        EXPECT_EQ(tail(ownMembers(), before), LocationReads);
        EXPECT_EQ(spy.positions.size(), static_cast<std::size_t>(n));
        EXPECT_DOUBLE_EQ(spy.positions.back().coordinate().latitude(), 10.0 * n);
        EXPECT_EQ(locationProxiesOf(*source), 0);
    }
    // The Location proxy is not the source's child, not even while its position is
    // emitted: a receiver that deletes the source must not delete it too.
    EXPECT_EQ(proxiesDuringEmission, (std::vector<int>{0, 0}));
    EXPECT_EQ(source->lastKnownFix(), spy.positions.back());

    source->endUpdates();
    ASSERT_TRUE(waitForCall("Stop"));
    // Stop being recorded does not mean that its reply has been handled, so the release of the
    // client is waited for.
    ASSERT_TRUE(waitUntil([&] { return Access::client(*source) == nullptr; }));
    EXPECT_EQ(countOf("Start"), 1);
    EXPECT_EQ(source->currentError(), ZGeoPositionInfoSource::NoError);
    EXPECT_TRUE(spy.errors.empty());
}

// The position kept from the first session is emitted again by the next start, but from the event
// loop, so the caller is not re-entered by its own call.
TEST_F(SourceTest, StartUpdatesQueuesTheStoredPositionAfterReturning)
{
    auto source = makeSource();
    SourceSpy spy(*source);
    ASSERT_TRUE(startAndWaitForFirstPosition(*source, spy, 1.5, 2.5));
    source->endUpdates();
    // Let the first client go before starting again; otherwise this would test a restart with Stop
    // still in flight.
    ASSERT_TRUE(waitUntil([&] { return Access::client(*source) == nullptr; }));

    source->startUpdates();
    EXPECT_EQ(spy.positions.size(), 1u); // not inside the call
    // At least two, not exactly two: the new client may bring the service's current fix on top of
    // the queued one.
    ASSERT_TRUE(waitUntil([&] { return spy.positions.size() >= 2; }));
    EXPECT_EQ(spy.positions[1], spy.positions[0]);
    ASSERT_TRUE(waitForCall("Start", 2));
    // The second session has to settle before the counts are taken, or its own late calls and
    // fixes would look like effects of the misuse.
    spin(200);

    // Misuse is only logged: nothing is sent and nothing is queued.
    const std::size_t positions = spy.positions.size();
    const std::size_t calls = ownMembers().size();
    source->startUpdates();
    spin(100);
    EXPECT_TRUE(hasLog(ZtWarningMsg, "Already running"));
    EXPECT_EQ(spy.positions.size(), positions);
    EXPECT_EQ(ownMembers().size(), calls);
    source->endUpdates();
    // Finds nothing running any more. The two Stop calls counted below belong to the two sessions,
    // one each.
    source->endUpdates();
    EXPECT_TRUE(hasLog(ZtWarningMsg, "Already stopped"));
    ASSERT_TRUE(waitForCall("Stop", 2));
    spin(100);
    EXPECT_EQ(countOf("Stop"), 2);
}

// Without a client the setters only change the source's own state. With a started one, a new
// interval writes all three settings again, in the order used at the start, and the client keeps
// running.
TEST_F(SourceTest, SettersReachOnlyAPresentClientAndDoNotRestartIt)
{
    auto source = makeSource();
    source->setUpdateInterval(5000);
    source->setPreferredPositioningMethods(ZGeoPositionInfoSource::NonSatellitePositioningMethods);
    spin(100);
    EXPECT_TRUE(ownMembers().empty()); // no client: nothing sent

    source->startUpdates();
    ASSERT_TRUE(waitForCall("Get:Location"));
    const std::size_t before = ownMembers().size();
    source->setUpdateInterval(61500);
    spin(100);
    const std::vector<std::string> rewrite = {"Set:DesktopId", "Set:TimeThreshold",
                                              "Set:RequestedAccuracyLevel"};
    EXPECT_EQ(tail(ownMembers(), before), rewrite);

    // Index 0 is CreateClient and 1 to 3 are the settings in the order written, so the values set
    // before the start show here: 5000 ms arrives as 5.
    const std::vector<zutest::CallRecord> calls = ownCalls();
    EXPECT_EQ(calls[1].arguments, "zu-source-test");
    EXPECT_EQ(calls[2].arguments, "5");
    EXPECT_EQ(calls[3].arguments, "6");
    // The rewrite begins at index before with DesktopId, so the threshold is one further. 61500 ms
    // is cut to 61 whole seconds, not rounded up.
    EXPECT_EQ(calls[before + 1].arguments, "61");
    EXPECT_EQ(countOf("Start"), 1);
    EXPECT_EQ(countOf("Stop"), 0);
}

// Two settings and the arguments expected for them. Call records hold arguments as text, so the
// numbers are compared as strings.
struct SettingCase
{
    int interval;
    ZGeoPositionInfoSource::PositioningMethods methods;
    const char *timeThreshold;
    const char *accuracyLevel;
};

TEST_F(SourceTest, TimeThresholdAndRequestedAccuracyFollowTheSettings)
{
    // The interval is divided by 1000 and truncated: 999 gives 0, 1000 gives 1. An interval of -1
    // is taken as unsigned, 4294967295 / 1000 = 4294967. The bits 0x0000FF00 are a part of the
    // mask that level 6 stands for in the next test, yet they request level 0: a part is not
    // enough.
    const SettingCase cases[] = {
        {0, ZGeoPositionInfoSource::NonSatellitePositioningMethods, "0", "6"},
        {999, ZGeoPositionInfoSource::AllPositioningMethods, "0", "8"},
        {1000, ZGeoPositionInfoSource::SatellitePositioningMethods, "1", "8"},
        {61500, ZGeoPositionInfoSource::NoPositioningMethods, "61", "0"},
        {-1, 0x0000FF00u, "4294967", "0"},
    };
    auto source = makeSource();
    source->startUpdates();
    ASSERT_TRUE(waitForCall("Get:Location"));
    for (const SettingCase &c : cases) {
        SCOPED_TRACE(c.interval);
        source->setPreferredPositioningMethods(c.methods);
        source->setUpdateInterval(c.interval);
        // Read without a wait, so the writes must be on record when the setter returns. The
        // interval is set last, and its rewrite carries the methods set just before, so the last
        // two records show the whole case.
        const std::vector<zutest::CallRecord> calls = ownCalls();
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ(calls[calls.size() - 2].member, "Set:TimeThreshold");
        EXPECT_EQ(calls[calls.size() - 2].arguments, c.timeThreshold);
        EXPECT_EQ(calls.back().member, "Set:RequestedAccuracyLevel");
        EXPECT_EQ(calls.back().arguments, c.accuracyLevel);
    }
}

TEST_F(SourceTest, QueriesAnswerFromTheServiceAndTheSource)
{
    // Levels without a meaning of their own are not rounded to a neighbour: 7 lies between 6 and 8
    // but gives no methods.
    const std::pair<uint32_t, ZGeoPositionInfoSource::PositioningMethods> levels[] = {
        {0, 0x0u},        {1, 0xFFFFFF00u}, {2, 0x0u}, {3, 0x0u},        {4, 0xFFFFFF00u},
        {5, 0xFFFFFF00u}, {6, 0xFFFFFF00u}, {7, 0x0u}, {8, 0xFFFFFFFFu}, {9, 0x0u},
    };
    auto source = makeSource();
    SourceSpy spy(*source);
    for (const auto &[level, methods] : levels) {
        // The level changes under one and the same source, so an answer remembered from the first
        // query would fail here.
        ASSERT_TRUE(control->setAvailableAccuracyLevel(level));
        EXPECT_EQ(source->supportedMethods(), methods) << level;
    }
    EXPECT_TRUE(spy.errors.empty());
    EXPECT_EQ(source->currentError(), ZGeoPositionInfoSource::NoError);
    EXPECT_EQ(source->minimumInterval(), 1000);
    // The minimum is a property of the source, not of the setting: asking for 100 ms does not
    // lower it.
    source->setUpdateInterval(100);
    EXPECT_EQ(source->minimumInterval(), 1000);
    EXPECT_FALSE(source->lastKnownFix().isValid());
    EXPECT_FALSE(source->lastKnownFix(true).isValid());
    EXPECT_EQ(source->metaObject()->className(), std::string("ZGeoPositionInfoSourceGeoclue2"));
    EXPECT_EQ(zobject_cast<ZGeoPositionInfoSourceGeoclue2>(source.get()), source.get());
    // Cast to the base before comparing, because a base subobject need not have the address of the
    // derived object.
    EXPECT_EQ(source->metacast("ZGeoPositionInfoSource"),
              static_cast<ZGeoPositionInfoSource *>(source.get()));
}
