// The source on the location portal's road against the portal double: the
// session's options, the Request's answers, the vardict's values in the
// record, the session closed when done, the portal's restarts and absence.
#include "PortalTest.h"

#include <support/BusConnection.h>
#include <support/LoopWait.h>

#include <systemd/sd-bus.h>

#include <cmath>
#include <limits>
#include <ostream>

namespace {

using Answer = PortalDouble::Answer;
using PD = PortalDouble;

// The source's report, as a program that only loads the plug-in reads it.
std::string reported(const ZObject &source, const char *property)
{
    return source.property(property).toString().toStdString();
}

} // namespace

// --- The vardict into the record --------------------------------------------

struct VarDictCase
{
    // Also the suffix of the test's name, so gtest needs it unique and made of letters and digits.
    const char *name;
    PortalDouble::VarDict location;
    bool gives; // a position comes from it
    // NAN in this and the next three fields means that the record must hold no value there, which
    // is what a case gets for the fields it leaves out.
    double altitude = NAN;
    double accuracy = NAN;
    double speed = NAN;
    double heading = NAN;
    int64_t msecs = 0; // 0: the time of arrival
    // What lastKnownFix(true).isValid() must say afterwards.
    bool satellite = false;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// VarDictCase; otherwise a failing case is printed as raw bytes.
void PrintTo(const VarDictCase &c, std::ostream *out)
{
    *out << c.name;
}

// The fixture brings the bus, the portal and the source; the parameter interface brings the case.
class PortalVarDictTest : public PortalTest, public ::testing::WithParamInterface<VarDictCase>
{};

// A case that gives nothing is followed by a plain fix at latitude 1, which
// then comes first.
TEST_P(PortalVarDictTest, MapsToTheRecordByTheSystemRoadsRules)
{
    const VarDictCase &c = GetParam();
    ASSERT_TRUE(startPortal());
    if (c.gives)
        portal->setLocationsAfterStart({c.location});
    else
        portal->setLocationsAfterStart({c.location, fix(1.0)});
    auto source = makeSource();
    SourceSpy spy(*source);
    // Taken before the updates start, as the lower bound for a record that is stamped with its
    // time of arrival.
    const int64_t before = ZDateTime::currentDateTime().toMSecsSinceEpoch();
    source->startUpdates();
    ASSERT_TRUE(runLoopUntil([&] { return spy.positionCount == 1; }));
    if (!c.gives) {
        // Had the bad location been let through, it would have been the first position:
        // LatitudeOutOfRange, for one, would show 91 here and not 1.
        EXPECT_EQ(spy.positions.front().coordinate().latitude(), 1.0);
        return;
    }
    const ZGeoPositionInfo &p = spy.positions.front();
    // Every case that gives a position uses this coordinate. Exact comparison holds because D-Bus
    // carries doubles unchanged.
    EXPECT_EQ(p.coordinate().latitude(), 52.5);
    EXPECT_EQ(p.coordinate().longitude(), 13.4);
    // NaN is unequal to itself, so an expected NaN needs its own test.
    const auto same = [](double got, double want) {
        return std::isnan(want) ? std::isnan(got) : got == want;
    };
    EXPECT_TRUE(same(p.coordinate().altitude(), c.altitude)) << p.coordinate().altitude();
    EXPECT_TRUE(same(p.attribute(ZGeoPositionInfo::HorizontalAccuracy), c.accuracy));
    EXPECT_TRUE(same(p.attribute(ZGeoPositionInfo::GroundSpeed), c.speed));
    EXPECT_TRUE(same(p.attribute(ZGeoPositionInfo::Direction), c.heading));
    // A 0 in the table stands for a timestamp that is absent or unusable; the record then has to
    // carry a time no earlier than the start of the test.
    if (c.msecs != 0)
        EXPECT_EQ(p.timestamp().toMSecsSinceEpoch(), c.msecs);
    else
        EXPECT_GE(p.timestamp().toMSecsSinceEpoch(), before);
    EXPECT_EQ(source->lastKnownFix(true).isValid(), c.satellite);
}

// The values after the location are positional: gives, altitude, accuracy, speed, heading, msecs,
// satellite. Full's stamp of 1700000000 s and 250000 us becomes 1700000000 * 1000 + 250 =
// 1700000000250 ms. A senseless or wrongly typed optional value costs only its own field, while a
// bad latitude costs the whole position. A heading of 360 is kept as 360, but 361 is dropped; an
// accuracy of 0 is a real value, but -1 is not.
const VarDictCase varDictCases[] = {
    {"Full",
     {{"Latitude", PD::number(52.5)},
      {"Longitude", PD::number(13.4)},
      {"Altitude", PD::number(34.0)},
      {"Accuracy", PD::number(10.0)},
      {"Speed", PD::number(3.5)},
      {"Heading", PD::number(90.0)},
      {"Description", PD::text("a street")},
      {"Timestamp", PD::stamp(1700000000, 250000)}},
     true,
     34.0,
     10.0,
     3.5,
     90.0,
     1700000000250},
    {"OnlyTheCoordinate", {{"Latitude", PD::number(52.5)}, {"Longitude", PD::number(13.4)}}, true},
    // The portal passes GeoClue2's markers for unknown values on as they are.
    {"UnknownMarkersAndSenselessValues",
     {{"Latitude", PD::number(52.5)},
      {"Longitude", PD::number(13.4)},
      {"Altitude", PD::number(-std::numeric_limits<double>::max())},
      {"Accuracy", PD::number(-1.0)},
      {"Speed", PD::number(2500.0)},
      {"Heading", PD::number(361.0)},
      {"Timestamp", PD::stamp(0, 0)}},
     true},
    {"NorthAsThreeSixtyAndAnExactFix",
     {{"Latitude", PD::number(52.5)},
      {"Longitude", PD::number(13.4)},
      {"Accuracy", PD::number(0.0)},
      {"Heading", PD::number(360.0)},
      {"Timestamp", PD::stamp(1700000000, 0)}},
     true,
     NAN,
     0.0,
     NAN,
     360.0,
     1700000000000,
     true},
    {"ValuesOfTheWrongType",
     {{"Latitude", PD::number(52.5)},
      {"Longitude", PD::number(13.4)},
      {"Altitude", PD::boolean(true)},
      {"Speed", PD::text("3")},
      {"Timestamp", PD::number(1700000000.0)}},
     true},
    {"NoLatitude", {{"Longitude", PD::number(13.4)}}, false},
    {"BooleanLatitude", {{"Latitude", PD::boolean(true)}, {"Longitude", PD::number(13.4)}}, false},
    {"LatitudeOutOfRange",
     {{"Latitude", PD::number(91.0)}, {"Longitude", PD::number(13.4)}},
     false},
};

// The last argument names each instance after its case, so a failure reads ".../Full" and not
// ".../0".
INSTANTIATE_TEST_SUITE_P(Cases, PortalVarDictTest, ::testing::ValuesIn(varDictCases),
                         [](const auto &param) { return std::string(param.param.name); });

// --- The session's options and the Request's answers ------------------------

TEST_F(PortalTest, SessionAsksWithTheSourcesThresholdsAndAccuracy)
{
    struct Case
    {
        ZGeoPositionInfoSource::PositioningMethods methods;
        // Text, because the double keeps a numeric option as its decimal digits.
        const char *accuracy;
    };
    const Case cases[] = {
        {ZGeoPositionInfoSource::AllPositioningMethods, "5"},
        {ZGeoPositionInfoSource::SatellitePositioningMethods, "5"},
        {ZGeoPositionInfoSource::NonSatellitePositioningMethods, "4"},
        {ZGeoPositionInfoSource::NoPositioningMethods, "0"},
    };
    ASSERT_TRUE(startPortal());
    // Sent anew after every allowed Start, so one call serves all four passes of the loop.
    portal->setLocationsAfterStart({fix(1.0)});
    std::size_t sessions = 0;
    for (const Case &c : cases) {
        auto source = makeSource();
        // The interval is in milliseconds and the portal's threshold in seconds: 7000 has to
        // arrive as "7". The value differs from the 5000 of the request's timeout, so a mix-up of
        // the two would show.
        source->setUpdateInterval(7000);
        source->setPreferredPositioningMethods(c.methods);
        SourceSpy spy(*source);
        source->requestSingleUpdate(5000);
        ASSERT_TRUE(runLoopUntil([&] { return spy.positionCount == 1; }));
        const auto options = portal->createSessionOptions();
        // One portal serves all passes and its list only grows, so each source must add exactly
        // one session, and the last entry is this pass's.
        ASSERT_EQ(options.size(), ++sessions);
        const auto &asked = options.back();
        // at() throws for a missing key, so an option that was not sent fails the test too.
        EXPECT_EQ(asked.at("accuracy"), c.accuracy);
        EXPECT_EQ(asked.at("time-threshold"), "7");
        EXPECT_EQ(asked.at("distance-threshold"), "0");
        EXPECT_FALSE(asked.at("session_handle_token").empty());
        EXPECT_TRUE(portal->lastRequestMatchedToken());
    }
}

TEST_F(PortalTest, RefusalsAreAccessErrorsThatSayWhy)
{
    struct Case
    {
        Answer answer;
        const char *reason;
        // The D-Bus-style error name expected in the report; the reason above it is expected both
        // in the log and as the report's message.
        const char *reportedError;
    };
    const Case cases[] = {
        {Answer::Refuse, "The user refused the application access to the location",
         "zu.positioning.geoclue2.Portal.RefusedByUser"},
        {Answer::Other, "The location portal ended the request without an answer from the user",
         "zu.positioning.geoclue2.Portal.EndedWithoutAnswer"},
    };
    for (const Case &c : cases) {
        // The old double has to leave the bus first: the new one asks for the same name and would
        // not get it while it is owned.
        portal.reset();
        ASSERT_TRUE(startPortal(c.answer));
        auto source = makeSource();
        SourceSpy spy(*source);
        source->startUpdates();
        ASSERT_TRUE(runLoopUntil([&] { return !spy.errors.empty(); }));
        EXPECT_EQ(spy.errors.front(), ZGeoPositionInfoSource::AccessError);
        EXPECT_EQ(spy.errorCodeSeenInHandler.front(), ZGeoPositionInfoSource::AccessError);
        // The log line may go on after the reason, whereas the report's message below has to equal
        // it.
        EXPECT_TRUE(hasLogStartingWith(ZtCriticalMsg, c.reason));
        EXPECT_EQ(reported(*source, "failedCall"), "response");
        EXPECT_EQ(reported(*source, "failedCallError"), c.reportedError);
        EXPECT_EQ(reported(*source, "failedCallMessage"), c.reason);
        EXPECT_EQ(reported(*source, "clientStage"), "starting");
        // Close travels over the bus and is counted in the double's thread, so it has to be waited
        // for and not just read.
        EXPECT_TRUE(runLoopUntil([&] { return portal->sessionCloses() == 1; }));
        EXPECT_EQ(portal->starts(), 1); // not asked again until the application asks
        EXPECT_EQ(spy.positionCount, 0);
    }
}

// The session's stages in the report: made and its Start sent, answered,
// positioned before the position is handed on.
TEST_F(PortalTest, TheReportFollowsTheSession)
{
    // With no Response coming, the source stays in the stage after Start, so that stage can be
    // read without a race.
    ASSERT_TRUE(startPortal(Answer::Never));
    auto asking = makeSource();
    EXPECT_EQ(reported(*asking, "clientStage"), "awaiting-client");
    asking->startUpdates();
    ASSERT_TRUE(runLoopUntil([&] { return portal->starts() == 1; }));
    EXPECT_EQ(reported(*asking, "clientStage"), "starting");
    asking.reset();

    portal.reset();
    ASSERT_TRUE(startPortal(Answer::Allow));
    auto source = makeSource();
    // Filled inside the signal's handler, because the stage at that very moment is what counts;
    // while it is empty, no position has come.
    std::string stageAtPosition;
    ZObject context;
    ZObject::connect(
        source.get(), &ZGeoPositionInfoSource::positionUpdated, &context,
        [&](const ZGeoPositionInfo &) { stageAtPosition = reported(*source, "clientStage"); });
    source->startUpdates();
    // This double was given no locations to send after Start, so the session rests in "started"
    // until sendLocation() below provides one.
    ASSERT_TRUE(runLoopUntil([&] { return reported(*source, "clientStage") == "started"; }));
    portal->sendLocation(fix(1.0));
    ASSERT_TRUE(runLoopUntil([&] { return !stageAtPosition.empty(); }));
    EXPECT_EQ(stageAtPosition, "positioned");
    EXPECT_EQ(reported(*source, "failedCall"), "");
}

// The dialog never answers: the single update's timeout ends the wait, and
// the Request and the session are closed, so no dialog stays open.
TEST_F(PortalTest, UnansweredDialogEndsWithTheTimeout)
{
    ASSERT_TRUE(startPortal(Answer::Never));
    auto source = makeSource();
    SourceSpy spy(*source);
    source->requestSingleUpdate(1000);
    ASSERT_TRUE(runLoopUntil([&] { return spy.timeouts == 1; }));
    // Both closes are in one condition, as the test sets no order between them.
    EXPECT_TRUE(
        runLoopUntil([&] { return portal->requestCloses() == 1 && portal->sessionCloses() == 1; }));
    // Running out of time is reported as a timeout alone, not as an error as well.
    EXPECT_TRUE(spy.errors.empty());
    EXPECT_TRUE(hasLogStartingWith(ZtDebugMsg, "No answer from the location portal's dialog"));
}

// --- The session's end --------------------------------------------------------

TEST_F(PortalTest, SessionIsClosedWhenTheSourceIsDone)
{
    ASSERT_TRUE(startPortal());
    portal->setLocationsAfterStart({fix(1.0)});
    {
        auto single = makeSource();
        SourceSpy spy(*single);
        single->requestSingleUpdate(5000);
        ASSERT_TRUE(runLoopUntil([&] { return spy.positionCount == 1; }));
        // Checked while the source still exists, so it is the answered request that closes the
        // session and not the destructor.
        EXPECT_TRUE(runLoopUntil([&] { return portal->sessionCloses() == 1; }));
    }
    auto continuous = makeSource();
    SourceSpy spy(*continuous);
    continuous->startUpdates();
    ASSERT_TRUE(runLoopUntil([&] { return spy.positionCount == 1; }));
    continuous->endUpdates();
    // Second way to end: endUpdates() on a source that lives on.
    EXPECT_TRUE(runLoopUntil([&] { return portal->sessionCloses() == 2; }));
    continuous->startUpdates(); // a new session
    // The new session's Start makes the double send its location again, hence a second position.
    ASSERT_TRUE(runLoopUntil([&] { return spy.positionCount == 2; }));
    // Third way to end: the source is destroyed while it is still following.
    continuous.reset();
    EXPECT_TRUE(runLoopUntil([&] { return portal->sessionCloses() == 3; }));
    // Three closes alone could include a wrong path; an empty set shows that the paths closed were
    // the ones handed out.
    EXPECT_EQ(portal->openSessions(), 0);
}

TEST_F(PortalTest, SourceDeletedInsideItsPositionSignal)
{
    ASSERT_TRUE(startPortal());
    // Two locations, so that a second one is on its way when the handler for the first deletes the
    // source.
    portal->setLocationsAfterStart({fix(1.0), fix(2.0)});
    // Released from its owner because the handler deletes it; an owning pointer would delete it
    // again.
    auto *source = makeSource().release();
    int positions = 0;
    ZObject context;
    ZObject::connect(source, &ZGeoPositionInfoSource::positionUpdated, &context,
                     [&](const ZGeoPositionInfo &) {
                         ++positions;
                         delete source;
                     });
    source->startUpdates();
    ASSERT_TRUE(runLoopUntil([&] { return positions == 1; }));
    // Deletion in the middle of the signal still has to close the session at the portal.
    EXPECT_TRUE(runLoopUntil([&] { return portal->sessionCloses() == 1; }));
    // Gives the second location time to arrive; it must not reach the handler, which would delete
    // the source twice.
    runLoopFor(50);
    EXPECT_EQ(positions, 1);
}

TEST_F(PortalTest, SourceDeletedInsideItsErrorSignal)
{
    ASSERT_TRUE(startPortal(Answer::Refuse));
    // As in the test above, the handler takes over the deletion, here while the source is still
    // dealing with the refusal.
    auto *source = makeSource().release();
    int errors = 0;
    ZObject context;
    ZObject::connect(source, &ZGeoPositionInfoSource::error, &context,
                     [&](ZGeoPositionInfoSource::Error) {
                         ++errors;
                         delete source;
                     });
    source->startUpdates();
    ASSERT_TRUE(runLoopUntil([&] { return errors == 1; }));
    EXPECT_TRUE(runLoopUntil([&] { return portal->sessionCloses() == 1; }));
    // Leaves room for a second error signal, which must not come from a source that is gone.
    runLoopFor(50);
    EXPECT_EQ(errors, 1);
}

TEST_F(PortalTest, LastPositionFileServesTheNextSource)
{
    ASSERT_TRUE(startPortal());
    portal->setLocationsAfterStart({fix(48.25)});
    {
        // The inner scope destroys the first source before the next is made, so the two share no
        // object.
        auto source = makeSource();
        SourceSpy spy(*source);
        source->requestSingleUpdate(5000);
        ASSERT_TRUE(runLoopUntil([&] { return spy.positionCount == 1; }));
    }
    auto next = makeSource();
    // The next source was never started, so this latitude can only be what the first one left
    // behind.
    EXPECT_EQ(next->lastKnownFix().coordinate().latitude(), 48.25);
}

// --- The portal's absence, restarts and the bus's loss ----------------------

// The supported methods come from what is there: a portal whose Location
// interface has a version serves positions; one without that interface (no
// backend of the desktop serves it), or no portal at all, serves none.
TEST_F(PortalTest, SupportedMethodsComeFromTheLocationInterface)
{
    ASSERT_TRUE(startPortal());
    // Asked right after construction with no run of the event loop in between, so the answer has
    // to be there at once.
    EXPECT_EQ(makeSource()->supportedMethods(), ZGeoPositionInfoSource::AllPositioningMethods);
}

TEST_F(PortalTest, PortalWithoutLocationSupportsNoMethods)
{
    // Built directly to pass false for servesLocation.
    portal = std::make_unique<PortalDouble>(bus->address(), PortalDouble::Answer::Allow, false);
    // Shows that the portal's name is owned, so the empty answer below comes from the missing
    // interface and not from a missing portal.
    ASSERT_TRUE(portal->isServing());
    EXPECT_EQ(makeSource()->supportedMethods(), ZGeoPositionInfoSource::NoPositioningMethods);
}

TEST_F(PortalTest, NoPortalIsAnAccessErrorThatNamesIt)
{
    // No portal was started here, so nobody owns its name on the bus.
    auto source = makeSource();
    SourceSpy spy(*source);
    EXPECT_EQ(source->supportedMethods(), ZGeoPositionInfoSource::NoPositioningMethods);
    source->startUpdates();
    ASSERT_TRUE(runLoopUntil([&] { return !spy.errors.empty(); }));
    EXPECT_EQ(spy.errors.front(), ZGeoPositionInfoSource::AccessError);
    EXPECT_TRUE(
        hasLogStartingWith(ZtCriticalMsg, "The location portal is not on the session bus:"));
    EXPECT_TRUE(hasLogContaining(ZtCriticalMsg, "org.freedesktop.portal.Desktop"));
    EXPECT_EQ(reported(*source, "failedCall"), "portal");
    // The bus daemon's own error for a name that has no owner and cannot be activated.
    EXPECT_EQ(reported(*source, "failedCallError"), "org.freedesktop.DBus.Error.ServiceUnknown");
    // Unlike after a refusal, which leaves "starting", no session was ever made.
    EXPECT_EQ(reported(*source, "clientStage"), "awaiting-client");
}

TEST_F(PortalTest, RestartedPortalServesANewSession)
{
    ASSERT_TRUE(startPortal());
    portal->setLocationsAfterStart({fix(1.0)});
    auto source = makeSource();
    EXPECT_EQ(source->supportedMethods(), ZGeoPositionInfoSource::AllPositioningMethods);
    SourceSpy spy(*source);
    source->startUpdates();
    ASSERT_TRUE(runLoopUntil([&] { return spy.positionCount == 1; }));
    portal.reset(); // leaves the bus
    ASSERT_TRUE(startPortal());
    // Another latitude than the first double's 1, so the position checked below can only come from
    // the new one.
    portal->setLocationsAfterStart({fix(2.0)});
    ASSERT_TRUE(runLoopUntil([&] { return spy.positionCount == 2; }));
    EXPECT_EQ(spy.lastPosition.coordinate().latitude(), 2.0);
    // The new double counts from zero: the source came back by itself, and with one session only.
    EXPECT_EQ(portal->createSessionOptions().size(), 1u);
    // Goes to the session started last, without another Start, so it arrives only if the source
    // still listens to that session.
    portal->sendLocation(fix(3.0)); // continuous updates go on
    ASSERT_TRUE(runLoopUntil([&] { return spy.positionCount == 3; }));
    // A restart of the portal is bridged silently; the application sees no error.
    EXPECT_TRUE(spy.errors.empty());
}

TEST_F(PortalTest, LostSessionBusIsAClosedError)
{
    ASSERT_TRUE(startPortal());
    portal->setLocationsAfterStart({fix(1.0)});
    auto source = makeSource();
    SourceSpy spy(*source);
    source->startUpdates();
    // The session is known to be running before the bus is taken away, so the error below is about
    // a loss and not about a failed start.
    ASSERT_TRUE(runLoopUntil([&] { return spy.positionCount == 1; }));
    bus->kill();
    ASSERT_TRUE(runLoopUntil([&] { return !spy.errors.empty(); }));
    // Told apart from a missing portal, which gives AccessError and reports "portal" as the failed
    // call.
    EXPECT_EQ(spy.errors.front(), ZGeoPositionInfoSource::ClosedError);
    EXPECT_TRUE(hasLogStartingWith(ZtCriticalMsg, "Lost the connection to the session bus"));
    EXPECT_EQ(reported(*source, "failedCall"), "bus");
}

TEST_F(PortalTest, ZeroForcesTheSystemRoad)
{
    // Set before the source is made; the 1 overwrites a value already in the environment.
    setenv("ZU_GEOCLUE_PORTAL", "0", 1);
    ASSERT_TRUE(startPortal());
    auto source = makeSource();
    source->startUpdates();
    // Something that must not happen cannot be waited for, so the loop runs for a fixed time.
    runLoopFor(100);
    EXPECT_TRUE(portal->createSessionOptions().empty());
}

// --- Nothing of the system bus ------------------------------------------------

namespace {

// A monitor of a bus: every message that passes the bus daemon, from
// whichever connection, is copied to it.
class BusMonitor
{
public:
    explicit BusMonitor(const std::string &address)
    {
        if (zutest::openBusAt(address, &m_bus) < 0)
            return;
        sd_bus_message *reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // BecomeMonitor takes match rules and flags: the first 0 is the count of an empty rule
        // list, which matches every message, and 0u is the flags. From then on the daemon lets
        // this connection only receive.
        const int r = sd_bus_call_method(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus.Monitoring", "BecomeMonitor", &error,
                                         &reply, "asu", 0, 0u);
        // Stays false if the connection or the call failed, so the test can tell a silent bus from
        // a monitor that never worked.
        m_monitoring = r >= 0;
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
    }
    ~BusMonitor() { sd_bus_flush_close_unref(m_bus); }
    BusMonitor(const BusMonitor &) = delete;
    BusMonitor &operator=(const BusMonitor &) = delete;

    bool isMonitoring() const { return m_monitoring; }

    // The messages that came since, as "type sender member", drained without
    // waiting.
    std::vector<std::string> seen()
    {
        std::vector<std::string> messages;
        for (;;) {
            sd_bus_message *message = nullptr;
            // 0 means nothing is left and a negative number that the connection failed; both end
            // the draining.
            if (sd_bus_process(m_bus, &message) <= 0) {
                sd_bus_message_unref(message);
                break;
            }
            // A positive result without a message means that sd-bus did some internal work, and
            // more may be waiting.
            if (!message)
                continue;
            uint8_t type = 0;
            sd_bus_message_get_type(message, &type);
            const char *sender = sd_bus_message_get_sender(message);
            const char *member = sd_bus_message_get_member(message);
            // The type is D-Bus's number: 1 call, 2 return, 3 error, 4 signal. A signal from the
            // daemon reads "4 org.freedesktop.DBus NameOwnerChanged". The text is copied here, as
            // sender and member point into the message released next.
            messages.push_back(std::to_string(type) + " " + (sender ? sender : "-") + " " +
                               (member ? member : "-"));
            sd_bus_message_unref(message);
        }
        return messages;
    }

private:
    sd_bus *m_bus = nullptr;
    bool m_monitoring = false;
};

} // namespace

// Inside a sandbox the source gets its positions from the portal and sends
// nothing to the system bus: no Hello, no match for the service's owner, no
// GetNameOwner. A stand-in system bus of this test's own, watched by a
// monitor, sees no message from anyone.
TEST_F(PortalTest, PortalRoadSendsNothingToTheSystemBus)
{
    zutest::PrivateBus systemBus;
    ASSERT_TRUE(systemBus.isRunning());
    // Comes before the source is made, so that whatever it might send to the system bus would end
    // up where the monitor listens.
    systemBus.exportAsSystemBus();
    BusMonitor monitor(systemBus.address());
    ASSERT_TRUE(monitor.isMonitoring());
    // Drained and thrown away, so that the check at the end starts from nothing.
    monitor.seen(); // what the daemon says to the monitor itself

    ASSERT_TRUE(startPortal());
    portal->setLocationsAfterStart({fix(1.0)});
    auto source = makeSource();
    SourceSpy spy(*source);
    // From here to reset() the source goes through its whole life: following, a single request,
    // the supported methods, the end and its destruction.
    source->startUpdates();
    source->requestSingleUpdate(5000);
    EXPECT_NE(source->supportedMethods(), ZGeoPositionInfoSource::NoPositioningMethods);
    // At least one, because following and the single request may be answered together or one after
    // the other.
    ASSERT_TRUE(runLoopUntil([&] { return spy.positionCount >= 1; }));
    source->endUpdates();
    source.reset();
    // Lets late messages reach the monitor before it is read.
    runLoopFor(50);
    const std::vector<std::string> seen = monitor.seen();
    // gtest evaluates the streamed text only on failure, so front() is not called on an empty
    // list.
    EXPECT_TRUE(seen.empty()) << seen.size() << " messages, the first: " << seen.front();
}

// "Where am I now" while following: the session's latest position answers a
// single request at once, although it was handed on before.
TEST_F(PortalTest, RequestWhileFollowingIsAnsweredFromTheLatestPosition)
{
    ASSERT_TRUE(startPortal());
    // One location per Start, so without a new session the portal has nothing more to send, and
    // the second position must come from the source itself.
    portal->setLocationsAfterStart({fix(1.0)});
    auto source = makeSource();
    SourceSpy spy(*source);
    source->startUpdates();
    ASSERT_TRUE(runLoopUntil([&] { return spy.positionCount == 1; }));
    source->requestSingleUpdate(3000);
    // Stops on a timeout too, so a failure shows in the next check and not as a loop that ran out.
    ASSERT_TRUE(runLoopUntil([&] { return spy.positionCount == 2 || spy.timeouts > 0; }));
    EXPECT_EQ(spy.timeouts, 0);
    EXPECT_EQ(spy.positions.back().coordinate().latitude(), 1.0);
    // Still the one Start: the single request opened no session of its own.
    EXPECT_EQ(portal->starts(), 1);
}
