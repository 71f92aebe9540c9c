// The portal road's session life cycle in-process: a fake owner, the portal
// scripted by the test (each CreateSession and Start held until the row
// answers it, the Request's Response and the session's signals sent when the
// row says) and a clock of the test's own. Starting has two sub-states: the
// Start in flight, and its Request waiting for the user's answer.
#include "RoadTable.h"

#include <source/portal/PortalLifecycle.h>
#include <source/portal/PortalRoad.h>

#include <support/PrivateBus.h>

#include <zu/core/ZCoreApplication.h>

#include <cstdlib>
#include <memory>

namespace {

using State = PortalLifecycle::State;
// Both the reply to CreateSession and the session's signals use this path, so the signals name the
// session the road was given.
constexpr const char *SessionPath = "/org/freedesktop/portal/desktop/session/1_1/zu_position_1";

struct PortalFixture
{
    std::unique_ptr<zutest::PrivateBus> bus;
    std::unique_ptr<ScriptedService> service;
    std::unique_ptr<ZCoreApplication> app;
    FakeOwner owner;
    FakeClock clock;
    std::unique_ptr<PortalRoad> road;
    bool answerAwaited = false; // Starting: the Start was answered, the Request waits
    int argc = 1;
    char name[16] = "roads_test";
    char *argv[2] = {name, nullptr};

    bool setUp()
    {
        bus = std::make_unique<zutest::PrivateBus>();
        if (!bus->isRunning())
            return false;
        // The last argument replaces an address already set, so the road meets the private bus and
        // not the user's session bus; each row writes the address of its own bus.
        setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
        service =
            std::make_unique<ScriptedService>(bus->address(), "org.freedesktop.portal.Desktop");
        // Close is not held: it gets an empty reply at once and shows up in seen(), never in
        // takeCall().
        service->hold({"CreateSession", "Start"});
        app = std::make_unique<ZCoreApplication>(argc, argv);
        road = std::make_unique<PortalRoad>(owner, &clock);
        return service->isServing();
    }

    PortalLifecycle &lifecycle() { return road->lifecycle(); }
    std::string stateName()
    {
        switch (lifecycle().state()) {
        case State::Idle:
            return "Idle";
        case State::Creating:
            return "Creating";
        case State::Ready:
            return "Ready";
        case State::Starting:
            // state() is the same for both sub-states, so a flag kept by the test tells them
            // apart. It is read only here, so it may stay true once the road has left Starting.
            return answerAwaited ? "Starting (Request)" : "Starting (Start)";
        case State::Started:
            return "Started";
        }
        return "?";
    }
    bool reachState(State state)
    {
        return runLoopUntil([&] { return lifecycle().state() == state; }, 2000);
    }
    bool expectCall(const char *member)
    {
        std::string call;
        // Takes the next held call whatever its name; a wrong one is gone from the queue when this
        // returns false.
        runLoopUntil([&] { return !(call = service->takeCall()).empty(); }, 2000);
        return call == member;
    }
    void respond(uint32_t response)
    {
        // Read now and copied with the response into the lambda, which runs later on the service's
        // thread. The path is set when the portal's Start arrives, so respond() has to come after
        // startSent().
        const std::string request = service->lastRequestPath();
        service->emitSignal([request, response](sd_bus *bus) {
            return sd_bus_emit_signal(bus, request.c_str(), "org.freedesktop.portal.Request",
                                      "Response", "ua{sv}", response, 0);
        });
    }
    void sessionSignal(bool closed)
    {
        // Closed comes from the session's own object, LocationUpdated from the portal's, with the
        // session as its first argument.
        service->emitSignal([closed](sd_bus *bus) {
            if (closed)
                return sd_bus_emit_signal(bus, SessionPath, "org.freedesktop.portal.Session",
                                          "Closed", "a{sv}", 0);
            // The 2 counts the dictionary entries; each is a key, the signature of its variant and
            // the value. sd-bus reads the arguments by signature, so a value for "d" must be a
            // double.
            return sd_bus_emit_signal(bus, "/org/freedesktop/portal/desktop",
                                      "org.freedesktop.portal.Location", "LocationUpdated",
                                      "oa{sv}", SessionPath, 2, "Latitude", "d", 52.5, "Longitude",
                                      "d", 13.4);
        });
    }
    void endRecoveryPause()
    {
        using Wait = ServiceRecovery::Clock::Wait;
        // The pause begins only after the event loop has brought in the signal of the loss; until
        // then left() gives -1.
        runLoopUntil([&] { return clock.left(Wait::RecoveryPause) >= 0; }, 2000);
        clock.advance(lifecycle().recovery(), clock.left(Wait::RecoveryPause));
    }
};

using Row = RoadRow<PortalFixture>;

bool idle(PortalFixture &)
{
    return true;
}
bool creating(PortalFixture &f)
{
    f.owner.wanted = true;
    f.road->activate();
    return f.expectCall("CreateSession") && f.reachState(State::Creating);
}
bool startSent(PortalFixture &f)
{
    if (!creating(f))
        return false;
    f.service->replyPath(SessionPath);
    return f.expectCall("Start") && f.reachState(State::Starting);
}
// The Start answered with its Request; the Request's signal is listened to.
bool requestWaits(PortalFixture &f)
{
    if (!startSent(f))
        return false;
    // The reply names the path the service worked out from the caller's bus name and its
    // handle_token, the same one respond() later signals from.
    f.service->replyPath(f.service->lastRequestPath());
    f.answerAwaited = true;
    runLoopFor(50); // the reply is taken in (nothing to see from outside)
    // Checked once instead of with reachState(): the road was in Starting before the reply too, so
    // waiting for that state would prove nothing. It shows that the reply did not end the attempt.
    return f.lifecycle().state() == State::Starting;
}
bool started(PortalFixture &f)
{
    if (!requestWaits(f))
        return false;
    f.respond(0);
    return f.reachState(State::Started);
}

void want(PortalFixture &f)
{
    f.owner.wanted = true;
    f.road->activate();
}
void unwant(PortalFixture &f)
{
    f.owner.wanted = false;
    f.road->settle();
}

// The last number of a row counts the records handed on. In the row "a location" neither the calls
// nor the state change, so that count alone keeps checkRow() waiting for the signal.
const std::vector<Row> rows = {
    {"Idle", idle, "wanted", want, {"CreateSession"}, "Creating"},
    {"Idle", idle, "not wanted", unwant, {}, "Idle"},
    {"Creating",
     creating,
     "session made",
     [](PortalFixture &f) { f.service->replyPath(SessionPath); },
     {"Start"},
     "Starting (Start)"},
    {"Creating",
     creating,
     "session made after it was no longer wanted",
     [](PortalFixture &f) {
         // Set without settle(), so the road learns of it when the session arrives, and the row
         // expects that session to be closed with no Start sent.
         f.owner.wanted = false;
         f.service->replyPath(SessionPath);
     },
     {"Close"},
     "Idle"},
    {"Creating",
     creating,
     "refused",
     [](PortalFixture &f) { f.service->replyError("org.example.Denied"); },
     {},
     "Idle",
     1,
     "create-session"},
    {"Creating",
     creating,
     "no Location interface",
     [](PortalFixture &f) { f.service->replyError("org.freedesktop.DBus.Error.UnknownMethod"); },
     {},
     "Idle",
     1,
     "portal"},
    {"Starting (Start)",
     startSent,
     "Start refused",
     [](PortalFixture &f) { f.service->replyError("org.example.Denied"); },
     {"Close"},
     "Idle",
     1,
     "start"},
    {"Starting (Start)",
     startSent,
     "not wanted",
     [](PortalFixture &f) {
         // The Start is never answered, so the road has to leave Starting without its reply; the
         // held message stays with the service until its destructor. Only member names are
         // recorded, so the two Close entries give the number of calls, not the objects they went
         // to.
         unwant(f);
         f.answerAwaited = false;
     },
     {"Close", "Close"},
     "Idle"},
    {"Starting (Request)",
     requestWaits,
     "Response 0 (allowed)",
     [](PortalFixture &f) { f.respond(0); },
     {},
     "Started"},
    {"Starting (Request)",
     requestWaits,
     "Response 1 (refused by the user)",
     [](PortalFixture &f) { f.respond(1); },
     {"Close"},
     "Idle",
     1,
     "response"},
    {"Starting (Request)",
     requestWaits,
     "Response 2 (ended without an answer)",
     [](PortalFixture &f) { f.respond(2); },
     {"Close"},
     "Idle",
     1,
     "response"},
    {"Starting (Request)",
     requestWaits,
     "not wanted: the dialog is closed",
     unwant,
     {"Close", "Close"},
     "Idle"},
    {"Started",
     started,
     "a location",
     [](PortalFixture &f) { f.sessionSignal(false); },
     {},
     "Started",
     0,
     "",
     1},
    {"Started", started, "not wanted", unwant, {"Close"}, "Idle"},
    {"Started",
     started,
     "the portal closes the session",
     [](PortalFixture &f) {
         // No Close is expected for a session the portal has ended itself; once the pause is over
         // the road, still wanted, asks for a new one.
         f.sessionSignal(true);
         f.endRecoveryPause();
     },
     {"CreateSession"},
     "Creating"},
    {"Started",
     started,
     "the portal restarts",
     [](PortalFixture &f) {
         // CreateSession and Start are both answered by now, so leave() finds nothing held and
         // only the name goes and comes back.
         f.service->leave();
         f.endRecoveryPause();
     },
     {"CreateSession"},
     "Creating"},
};

class PortalLifecycleTable : public ::testing::TestWithParam<Row>
{};

TEST_P(PortalLifecycleTable, EventGivesCallsStateAndEmissions)
{
    // Bus, service, application and road are built anew for each row, so the calls and errors of
    // one row cannot count in another.
    PortalFixture f;
    ASSERT_TRUE(f.setUp());
    checkRow(f, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Rows, PortalLifecycleTable, ::testing::ValuesIn(rows));

} // namespace
