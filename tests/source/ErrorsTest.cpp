/*
 * Makes the location service refuse single calls, or takes it off the bus, and checks what the
 * source raises, what it logs and whether it keeps its client. Most tests queue a failure through
 * control for one named call, create a source with a spy on it, trigger the call and wait for its
 * effect before they compare. The failure must be queued before the call goes out, and that call
 * uses it up: a later call of the same name succeeds. The recorded calls then show how far the
 * source went.
 */
#include "SourceTest.h"

#include <bus/OrgFreedesktopGeoClue2ManagerInterface.h>

#include <cstdlib>

namespace {

// The failure was raised once, as an access error that a receiver of error
// already sees through currentError(), and it stays.
void expectAccessErrorRaised(const SourceSpy &spy, const ZGeoPositionInfoSourceGeoclue2 &source)
{
    // A failed ASSERT returns from this helper only: it keeps the indexing below off an empty
    // list, but the calling test goes on.
    ASSERT_EQ(spy.errors.size(), 1u);
    EXPECT_EQ(spy.errors[0], ZGeoPositionInfoSource::AccessError);
    EXPECT_EQ(spy.errorCodeSeenInHandler[0], ZGeoPositionInfoSource::AccessError);
    EXPECT_EQ(source.currentError(), ZGeoPositionInfoSource::AccessError);
}

} // namespace

TEST_F(SourceTest, FailedCreateClientIsAWarningWithNameAndMessageRunTogether)
{
    ASSERT_TRUE(control->failNext("CreateClient", "org.freedesktop.DBus.Error.AccessDenied",
                                  "Not allowed"));
    auto source = makeSource();
    SourceSpy spy(*source);
    source->startUpdates();
    ASSERT_TRUE(waitUntil([&] { return !spy.errors.empty(); }));
    expectAccessErrorRaised(spy, *source);
    // Name and message share one pair of quotes with nothing between them, so "AccessDenied" and
    // "Not allowed" meet as "AccessDeniedNot allowed".
    EXPECT_TRUE(hasLog(ZtWarningMsg, "Unable to obtain the client patch: "
                                     "\"org.freedesktop.DBus.Error.AccessDeniedNot allowed\""));
    EXPECT_EQ(Access::client(*source), nullptr);

    // Nothing retries; a later success does not clear the error.
    spin(200);
    // The refused call is recorded too, hence one entry. AccessDenied brings no GetClient after
    // it, whereas UnknownMethod makes the source fall back to the shared client.
    EXPECT_EQ(ownMembers(), std::vector<std::string>{"CreateClient"});
    source->endUpdates();
    source->startUpdates();
    ASSERT_TRUE(waitForCall("Start"));
    EXPECT_EQ(source->currentError(), ZGeoPositionInfoSource::AccessError);
}

TEST_F(SourceTest, FailedStartDeletesTheClient)
{
    ASSERT_TRUE(control->failNext("Start", "org.freedesktop.GeoClue2.Error.Failed", "No way"));
    auto source = makeSource();
    SourceSpy spy(*source);
    source->startUpdates();
    ASSERT_TRUE(waitUntil([&] { return !spy.errors.empty(); }));
    expectAccessErrorRaised(spy, *source);
    EXPECT_TRUE(hasLog(ZtCriticalMsg, "Unable to start the client: "
                                      "\"org.freedesktop.GeoClue2.Error.Failed\" \"No way\""));
    EXPECT_EQ(Access::client(*source), nullptr);
    spin(200);
    // Location is read only once Start has succeeded, and a client that never started needs no
    // Stop.
    EXPECT_EQ(countOf("Get:Location"), 0);
    EXPECT_EQ(countOf("Stop"), 0);
}

TEST_F(SourceTest, FailedStopStillDeletesTheClient)
{
    ASSERT_TRUE(control->failNext("Stop", "org.freedesktop.GeoClue2.Error.Failed", "Stuck"));
    auto source = makeSource();
    SourceSpy spy(*source);
    source->startUpdates();
    // The read of Location shows that Start was answered. Ending the updates earlier, while
    // CreateClient is still in flight, would send no Stop, and the queued failure would never be
    // met.
    ASSERT_TRUE(waitForCall("Get:Location"));
    source->endUpdates();
    ASSERT_TRUE(waitUntil([&] { return !spy.errors.empty(); }));
    expectAccessErrorRaised(spy, *source);
    EXPECT_TRUE(hasLog(ZtCriticalMsg, "Unable to stop the client: "
                                      "\"org.freedesktop.GeoClue2.Error.Failed\" \"Stuck\""));
    EXPECT_EQ(Access::client(*source), nullptr);
}

TEST_F(SourceTest, MissingDesktopIdLeavesTheClientUnconfigured)
{
    // The id comes from the variable or else from the application name, so both are taken away
    // before the source configures its client.
    unsetenv("ZU_GEOCLUE_APP_DESKTOP_ID");
    ZCoreApplication::setApplicationName("");
    auto source = makeSource();
    SourceSpy spy(*source);
    source->startUpdates();
    ASSERT_TRUE(waitUntil([&] { return !spy.errors.empty(); }));
    expectAccessErrorRaised(spy, *source);
    EXPECT_TRUE(hasLog(ZtCriticalMsg,
                       "Unable to configure the client due to the application desktop id is not "
                       "set via ZU_GEOCLUE_APP_DESKTOP_ID envirorment variable or "
                       "ZCoreApplication::applicationName"));
    spin(200);
    // Neither a Set nor a Start follows, yet the client is kept, unlike after a failed Start.
    EXPECT_EQ(ownMembers(), std::vector<std::string>{"CreateClient"});
    EXPECT_NE(Access::client(*source), nullptr);
}

TEST_F(SourceTest, EmptyDesktopIdVariableFallsBackToTheApplicationName)
{
    setenv("ZU_GEOCLUE_APP_DESKTOP_ID", "", 1);
    ZCoreApplication::setApplicationName("zu-app-name");
    auto source = makeSource();
    source->startUpdates();
    ASSERT_TRUE(waitForCall("Set:DesktopId"));
    // Entry 0 is CreateClient and the desktop id is the first setting written, so its value is in
    // entry 1. The wait above ensures that the entry exists.
    EXPECT_EQ(ownCalls()[1].arguments, "zu-app-name");
}

TEST_F(SourceTest, UnreadableAccuracyLevelRaisesAnAccessError)
{
    ASSERT_TRUE(control->failNext("Get:AvailableAccuracyLevel",
                                  "org.freedesktop.DBus.Error.AccessDenied", "No"));
    auto source = makeSource();
    SourceSpy spy(*source);
    // The level is read inside this call, so the error is already raised when it returns and no
    // wait is needed.
    EXPECT_EQ(source->supportedMethods(), ZGeoPositionInfoSource::NoPositioningMethods);
    expectAccessErrorRaised(spy, *source);
    // With the failure used up, the next read gets 8 and maps it to all methods, while the old
    // error stays.
    ASSERT_TRUE(control->setAvailableAccuracyLevel(8));
    EXPECT_EQ(source->supportedMethods(), ZGeoPositionInfoSource::AllPositioningMethods);
    EXPECT_EQ(source->currentError(), ZGeoPositionInfoSource::AccessError);
}

TEST_F(SourceTest, AbsentServiceMakesEveryQueryFail)
{
    simulator->kill();
    auto source = makeSource();
    SourceSpy spy(*source);
    EXPECT_EQ(source->supportedMethods(), ZGeoPositionInfoSource::NoPositioningMethods);
    expectAccessErrorRaised(spy, *source);
    // The proxies' reads and writes say that they failed, and why.
    OrgFreedesktopGeoClue2ClientInterface client("org.freedesktop.GeoClue2", "/nowhere",
                                                 ZDBusConnection::systemBus());
    // An empty optional keeps a failed read apart from a real value. lastError() is checked before
    // the write below, so it speaks of this read.
    EXPECT_EQ(client.location(), std::nullopt);
    EXPECT_TRUE(client.lastError().isValid());
    EXPECT_FALSE(client.setTimeThreshold(1));
    OrgFreedesktopGeoClue2ManagerInterface manager("org.freedesktop.GeoClue2",
                                                   "/org/freedesktop/GeoClue2/Manager",
                                                   ZDBusConnection::systemBus());
    EXPECT_EQ(manager.availableAccuracyLevel(), std::nullopt);
}

// A setting the service refuses is said with its property and the service's
// words; the others are still written and nothing is raised for it.
TEST_F(SourceTest, RefusedSettingIsAWarningWithThePropertyAndTheError)
{
    const std::vector<const char *> settings = {"DesktopId", "TimeThreshold",
                                                "RequestedAccuracyLevel"};
    for (const char *setting : settings) {
        SCOPED_TRACE(setting);
        logs.clear();
        ASSERT_TRUE(control->failNext(std::string("Set:") + setting,
                                      "org.freedesktop.DBus.Error.AccessDenied", "Not yours"));
        auto source = makeSource();
        SourceSpy spy(*source);
        source->startUpdates();
        ASSERT_TRUE(waitForCall("Start"));
        // Gives the reply to Start time to arrive, so that an error it caused would be in the spy
        // before the check for none.
        spin(100);
        EXPECT_TRUE(hasLog(ZtWarningMsg, std::string("Unable to set the client property: \"") +
                                             setting +
                                             "\" \"org.freedesktop.DBus.Error.AccessDenied\" "
                                             "\"Not yours\""));
        // This holds in each pass, even when this setting is the refused one: it is tried once and
        // not repeated.
        EXPECT_EQ(countOf("Set:RequestedAccuracyLevel"), 1);
        // Without its desktop id the client cannot start: that is the error.
        if (std::string(setting) != "DesktopId") {
            EXPECT_TRUE(spy.errors.empty());
        }
        // Destroying the source gives its client back. Waiting for that before the reset keeps a
        // late DeleteClient out of the next pass.
        source.reset();
        ASSERT_TRUE(waitUntil([&] { return ownClients() == 0; }));
        ASSERT_TRUE(control->reset());
    }
}
