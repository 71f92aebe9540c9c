#include "SourceTest.h"

#include <zu/core/ZCoreApplication.h>
#include <zu/core/ZTimer.h>

// The counts are read without running the event loop, so they show that 500 and -1 are refused
// inside the call and arm no timer. The shortest timeout accepted here is 1000 ms.
TEST_F(SourceTest, ShortTimeoutsTimeOutInsideTheCall)
{
    auto source = makeSource();
    SourceSpy spy(*source);
    source->requestSingleUpdate(500);
    EXPECT_EQ(spy.timeouts, 1);
    source->requestSingleUpdate(-1);
    EXPECT_EQ(spy.timeouts, 2);
    EXPECT_FALSE(Access::requestTimer(*source).isActive());

    // Zero asks for the default of 120000 ms, two minutes. The calls after it must neither shorten
    // nor restart that interval.
    source->requestSingleUpdate(0);
    EXPECT_TRUE(Access::requestTimer(*source).isActive());
    EXPECT_EQ(Access::requestTimer(*source).interval(), 120000);
    source->requestSingleUpdate(500); // the pending request goes on untouched
    EXPECT_EQ(spy.timeouts, 3);
    EXPECT_EQ(Access::requestTimer(*source).interval(), 120000);
    source->requestSingleUpdate(1000); // accepted, but one is pending already
    EXPECT_EQ(Access::requestTimer(*source).interval(), 120000);
    EXPECT_TRUE(hasLog(ZtDebugMsg, "Request timer was active, ignoring startUpdates"));
    // Gives a second acquisition time to show up: the accepted requests, 0 and 1000, must share
    // one CreateClient.
    spin(100);
    EXPECT_EQ(countOf("CreateClient"), 1);
}

// The timeout comes inside the call, before the application's loop runs: an
// application that quits from its handler must not hang in exec().
TEST_F(SourceTest, QuittingOnAnImmediateTimeoutEndsExecAtOnce)
{
    auto source = makeSource();
    // Connected before the request, because the signal is emitted while requestSingleUpdate is
    // still running.
    ZObject::connect(source.get(), &ZGeoPositionInfoSource::updateTimeout, source.get(),
                     [] { ZCoreApplication::exit(3); });
    source->requestSingleUpdate(500);
    ZTimer watchdog;
    // If the early exit were lost, exec() would end after 5 seconds with -1 and fail the
    // comparison with 3, instead of blocking the test run.
    ZObject::connect(&watchdog, &ZTimer::timeout, &watchdog, [] { ZCoreApplication::exit(-1); });
    watchdog.start(5000);
    EXPECT_EQ(ZCoreApplication::exec(), 3);
}

TEST_F(SourceTest, FirstPositionEndsTheRequestAndStopsTheClient)
{
    auto source = makeSource();
    SourceSpy spy(*source);
    source->requestSingleUpdate(1000);
    EXPECT_EQ(Access::requestTimer(*source).interval(), 1000);
    // By the time Location is read the client has been started, so the position published next
    // reaches a client that is listening.
    ASSERT_TRUE(waitForCall("Get:Location"));
    ASSERT_TRUE(control->publish(48.1, 11.6));
    ASSERT_TRUE(waitUntil([&] { return spy.positions.size() == 1; }));
    EXPECT_FALSE(Access::requestTimer(*source).isActive());
    ASSERT_TRUE(waitForCall("Stop"));
    // The simulator logs Stop when the call arrives, which can be before the source lets go of its
    // client, so the two are waited for separately.
    ASSERT_TRUE(waitUntil([&] { return Access::client(*source) == nullptr; }));
    spin(1200); // past the request's timeout
    EXPECT_EQ(spy.timeouts, 0);

    // A second request acquires a new client, and the service's current
    // location answers it at once (read after Start, and announced as well).
    source->requestSingleUpdate(5000);
    // The call log covers the whole test, so a count of 2 means one more call than the first
    // request made.
    ASSERT_TRUE(waitForCall("CreateClient", 2));
    ASSERT_TRUE(waitForCall("Stop", 2));
    EXPECT_GE(spy.positions.size(), 2u);
    EXPECT_EQ(spy.timeouts, 0);
}

// Nothing is published, so the Location that is read yields no position. The request ends after
// 1200 ms, well inside the 3000 ms wait, and running out of time is not reported as an error.
TEST_F(SourceTest, NoPositionInTimeGivesUpdateTimeoutAndStops)
{
    auto source = makeSource();
    SourceSpy spy(*source);
    source->requestSingleUpdate(1200);
    ASSERT_TRUE(waitForCall("Get:Location"));
    ASSERT_TRUE(waitUntil([&] { return spy.timeouts == 1; }, 3000));
    EXPECT_TRUE(hasLog(ZtDebugMsg, "Request update timeout occurred"));
    ASSERT_TRUE(waitForCall("Stop"));
    ASSERT_TRUE(waitUntil([&] { return Access::client(*source) == nullptr; }));
    EXPECT_TRUE(spy.positions.empty());
    EXPECT_EQ(source->currentError(), ZGeoPositionInfoSource::NoError);
}

TEST_F(SourceTest, SingleRequestDuringContinuousUpdatesKeepsTheClient)
{
    auto source = makeSource();
    SourceSpy spy(*source);
    ASSERT_TRUE(startAndWaitForFirstPosition(*source, spy, 1.0, 2.0));

    // The started client answers it with its next fix; nothing more is asked.
    source->requestSingleUpdate(5000);
    ASSERT_TRUE(control->publish(3.0, 4.0));
    ASSERT_TRUE(waitUntil([&] { return spy.positions.size() == 2; }));
    EXPECT_FALSE(Access::requestTimer(*source).isActive());
    // Time for a wrong extra Start or Stop to reach the simulator before the counts are taken.
    spin(200);
    EXPECT_EQ(countOf("Start"), 1);
    EXPECT_EQ(countOf("Stop"), 0);
    EXPECT_NE(Access::client(*source), nullptr);
}

TEST_F(SourceTest, InvalidLocationLeavesTheRequestPending)
{
    auto source = makeSource();
    SourceSpy spy(*source);
    source->requestSingleUpdate(1000);
    ASSERT_TRUE(waitForCall("Get:Location"));
    // Taken before the bad path is injected, so that any read it caused would show up in the final
    // count.
    const std::size_t calls = ownMembers().size();
    // A path that no proxy can be made for.
    Access::locationUpdated(*source, "/org/freedesktop/GeoClue2/Client/1/Location/0", "not a path");
    EXPECT_TRUE(Access::requestTimer(*source).isActive()) << "answered by no position";
    const std::vector<LogRecord> critical = logRecords(ZtCriticalMsg);
    ASSERT_EQ(critical.size(), 1u);
    // Searching backwards from position 0 makes this a test for the prefix; what follows the
    // opening quote is left open.
    EXPECT_EQ(critical[0].text.rfind("Unable to create the location object: \"", 0), 0u)
        << critical[0].text;
    // The request ends as one that got nothing: with its timeout.
    ASSERT_TRUE(waitUntil([&] { return spy.timeouts == 1; }, 3000));
    ASSERT_TRUE(waitForCall("Stop"));
    EXPECT_TRUE(spy.positions.empty());
    EXPECT_TRUE(spy.errors.empty());
    EXPECT_EQ(source->currentError(), ZGeoPositionInfoSource::NoError);
    EXPECT_EQ(ownMembers().size(), calls + 1); // the Stop only, no reads
}

TEST_F(SourceTest, VanishedLocationObjectGivesNoPosition)
{
    // Published before the source exists, so starting it yields a fix and there is a last known
    // one to protect.
    ASSERT_TRUE(control->publish(52.5, 13.4));
    auto source = makeSource();
    SourceSpy spy(*source);
    source->startUpdates();
    ASSERT_TRUE(waitUntil([&] { return !spy.positions.empty(); }));
    spin(200); // the simulator also announces its current fix after the Start reply
    const std::size_t positions = spy.positions.size();
    const ZGeoPositionInfo known = source->lastKnownFix();
    const bool satellite = source->lastKnownFix(true).isValid();

    // The path is well formed but has no object behind it, so making the proxy works and reading
    // it fails. The checks follow without running the loop: the record must be there when the call
    // returns.
    Access::locationUpdated(*source, "", "/org/freedesktop/GeoClue2/Client/1/Location/999");
    EXPECT_EQ(spy.positions.size(), positions);
    EXPECT_EQ(source->lastKnownFix(), known);
    EXPECT_EQ(source->lastKnownFix(true).isValid(), satellite);
    const std::vector<LogRecord> critical = logRecords(ZtCriticalMsg);
    ASSERT_EQ(critical.size(), 1u);
    EXPECT_EQ(critical[0].text.rfind("Unable to read the location object: \"", 0), 0u)
        << critical[0].text;
    EXPECT_TRUE(spy.errors.empty());
}

// Continuous updates and the single request share one client. Ending the updates must not send
// Stop while the request is open; the position that answers the request then does.
TEST_F(SourceTest, EndUpdatesKeepsAPendingSingleRequestGoing)
{
    auto source = makeSource();
    SourceSpy spy(*source);
    source->startUpdates();
    source->requestSingleUpdate(5000);
    ASSERT_TRUE(waitForCall("Get:Location"));
    source->endUpdates();
    spin(200);
    EXPECT_EQ(countOf("Stop"), 0);
    EXPECT_TRUE(Access::requestTimer(*source).isActive());

    ASSERT_TRUE(control->publish(7.0, 8.0));
    ASSERT_TRUE(waitUntil([&] { return !spy.positions.empty(); }));
    ASSERT_TRUE(waitForCall("Stop"));
    EXPECT_EQ(spy.timeouts, 0);
}

// "Where am I now" while following: a device that stands still, with a long
// update interval, gets no new fix for a while, yet the service holds a
// current location. The request is answered from it at once, although that
// location was handed on before; the start's own fix still comes once.
TEST_F(SourceTest, RequestWhileFollowingIsAnsweredFromTheCurrentLocation)
{
    simulator.reset();
    ASSERT_TRUE(restartSimulator({"--position", "52.5,13.4", "--period", "60000"}));
    auto source = makeSource();
    SourceSpy spy(*source);
    source->setUpdateInterval(30000);
    source->startUpdates();
    ASSERT_TRUE(waitUntil([&] { return spy.positions.size() == 1; }));
    spin(50);
    ASSERT_EQ(spy.positions.size(), 1u) << "the start's fix is handed on once";

    source->requestSingleUpdate(3000);
    ASSERT_TRUE(waitUntil([&] { return spy.positions.size() == 2 || spy.timeouts > 0; }));
    EXPECT_EQ(spy.timeouts, 0);
    ASSERT_EQ(spy.positions.size(), 2u);
    EXPECT_EQ(spy.positions.back().coordinate().latitude(), 52.5);
    EXPECT_FALSE(Access::requestTimer(*source).isActive());
    EXPECT_EQ(countOf("CreateClient"), 1) << "the client that follows answers it";
}
