// The system road's client life cycle in-process: a fake owner, the service
// scripted by the test (each CreateClient, GetClient, Start and Stop held
// until the row answers it) and a clock of the test's own. Each row names a
// state, an event, the calls that follow, the next state and what the owner
// heard.
#include "RoadTable.h"

#include <source/system/ClientLifecycle.h>
#include <source/system/SystemRoad.h>

#include <support/PrivateBus.h>

#include <zu/core/ZCoreApplication.h>

#include <cstdlib>
#include <memory>

namespace {

using State = ClientLifecycle::State;
constexpr const char *ClientPath = "/org/freedesktop/GeoClue2/Client/1";
// Expected in this order, before Start, whenever a client is newly made; checkRow() compares whole
// lists, so the order counts too.
const std::vector<std::string> Settings = {"Set:DesktopId", "Set:TimeThreshold",
                                           "Set:RequestedAccuracyLevel"};

const char *stateName(State state)
{
    switch (state) {
    case State::Idle:
        return "Idle";
    case State::Acquiring:
        return "Acquiring";
    case State::Ready:
        return "Ready";
    case State::Starting:
        return "Starting";
    case State::Started:
        return "Started";
    case State::Stopping:
        return "Stopping";
    }
    return "?";
}

struct SystemFixture
{
    // Members are destroyed in reverse order: the road goes before the clock and the owner it was
    // given, then the application, the service and last the bus.
    std::unique_ptr<zutest::PrivateBus> bus;
    std::unique_ptr<ScriptedService> service;
    std::unique_ptr<ZCoreApplication> app;
    FakeOwner owner;
    FakeClock clock;
    std::unique_ptr<SystemRoad> road;
    int argc = 1;
    char name[16] = "roads_test";
    char *argv[2] = {name, nullptr};

    bool setUp()
    {
        bus = std::make_unique<zutest::PrivateBus>();
        if (!bus->isRunning())
            return false;
        // The order counts: the bus is exported, the desktop id set and the service named before
        // the road is made, so nothing is absent when the road first looks.
        bus->exportAsSystemBus();
        setenv("ZU_GEOCLUE_APP_DESKTOP_ID", "zu-roads-test", 1);
        service = std::make_unique<ScriptedService>(bus->address(), "org.freedesktop.GeoClue2");
        // A member not listed here is answered at once with an empty reply, so Acquiring, Starting
        // and Stopping would not last until a row acts on them.
        service->hold({"CreateClient", "GetClient", "Start", "Stop"});
        service->setProperty("Location", "/");
        app = std::make_unique<ZCoreApplication>(argc, argv);
        road = std::make_unique<SystemRoad>(owner, &clock);
        return service->isServing();
    }

    std::string stateName() const { return ::stateName(road->lifecycle().state()); }
    // The recovery's pause, once it has begun, is over at once.
    void endRecoveryPause()
    {
        using Wait = ServiceRecovery::Clock::Wait;
        // left() is -1 until the wait begins, so the loop first lets the road notice the loss.
        // With 1000 ms left, advance() then moves the clock by 1000, and the wait, due exactly
        // then, runs.
        runLoopUntil([&] { return clock.left(Wait::RecoveryPause) >= 0; }, 2000);
        clock.advance(recovery(), clock.left(Wait::RecoveryPause));
    }
    ServiceRecovery &recovery() { return road->lifecycle().recovery(); }
    bool reachState(State state)
    {
        return runLoopUntil([&] { return road->lifecycle().state() == state; }, 2000);
    }
    bool expectCall(const char *member)
    {
        std::string call;
        // The predicate itself takes the call out of the service's queue and ends the loop with
        // the first name that is not empty. Only held members come this way; property calls and
        // DeleteClient do not.
        runLoopUntil([&] { return !(call = service->takeCall()).empty(); }, 2000);
        return call == member;
    }
};

using Row = RoadRow<SystemFixture>;

bool idle(SystemFixture &)
{
    return true;
}
// Each function below goes through the one before it and waits for the held call before the state.
// A call that was seen is already queued in the service, so the next reply has something to
// answer.
bool acquiring(SystemFixture &f)
{
    f.owner.wanted = true;
    f.road->activate();
    return f.expectCall("CreateClient") && f.reachState(State::Acquiring);
}
bool starting(SystemFixture &f)
{
    if (!acquiring(f))
        return false;
    // Answers CreateClient; the three Set calls that follow are not held, so the next call to take
    // is Start.
    f.service->replyPath(ClientPath);
    return f.expectCall("Start") && f.reachState(State::Starting);
}
bool started(SystemFixture &f)
{
    if (!starting(f))
        return false;
    f.service->replyEmpty();
    return f.reachState(State::Started);
}
bool stopping(SystemFixture &f)
{
    if (!started(f))
        return false;
    f.owner.wanted = false;
    f.road->settle();
    return f.expectCall("Stop") && f.reachState(State::Stopping);
}

void want(SystemFixture &f)
{
    f.owner.wanted = true;
    f.road->activate();
}
void unwant(SystemFixture &f)
{
    f.owner.wanted = false;
    f.road->settle();
}
std::vector<std::string> settingsThen(const char *call)
{
    std::vector<std::string> calls = Settings;
    calls.emplace_back(call);
    return calls;
}

// A row that ends with `next` expects no error, no failed call and nothing handed on, the defaults
// of RoadRow. Settings has to stay above this table: both are initialised in order of definition,
// and settingsThen() copies it.
const std::vector<Row> rows = {
    {"Idle", idle, "wanted", want, {"CreateClient"}, "Acquiring"},
    {"Idle", idle, "not wanted", unwant, {}, "Idle"},
    {"Acquiring", acquiring, "client made",
     [](SystemFixture &f) { f.service->replyPath(ClientPath); }, settingsThen("Start"), "Starting"},
    {"Acquiring",
     acquiring,
     "client made after it was no longer wanted",
     [](SystemFixture &f) {
         // Without settle() the road is not told; it finds the change when the reply comes, and
         // the new client is deleted without being set up.
         f.owner.wanted = false;
         f.service->replyPath(ClientPath);
     },
     {"DeleteClient"},
     "Idle"},
    {"Acquiring",
     acquiring,
     "refused",
     [](SystemFixture &f) { f.service->replyError("org.example.Denied"); },
     {},
     "Idle",
     1,
     "acquire"},
    {"Acquiring",
     acquiring,
     "no CreateClient (before 2.5)",
     [](SystemFixture &f) { f.service->replyError("org.freedesktop.DBus.Error.UnknownMethod"); },
     {"GetClient"},
     "Acquiring"},
    {"Acquiring",
     acquiring,
     "the service restarts",
     [](SystemFixture &f) {
         // The held CreateClient is dropped unanswered. The state is Acquiring before and after,
         // so the second CreateClient is what shows the new attempt.
         f.service->leave();
         f.endRecoveryPause();
     },
     {"CreateClient"},
     "Acquiring"},
    {"Starting",
     starting,
     "started",
     [](SystemFixture &f) { f.service->replyEmpty(); },
     {"Get:Location"},
     "Started"},
    {"Starting",
     starting,
     "refused",
     [](SystemFixture &f) { f.service->replyError("org.example.Denied"); },
     {"DeleteClient"},
     "Idle",
     1,
     "start"},
    {"Starting",
     starting,
     "started after it was no longer wanted",
     [](SystemFixture &f) {
         // Again without settle(): the row expects Location to be read after the Start reply and
         // only then the Stop.
         f.owner.wanted = false;
         f.service->replyEmpty();
     },
     {"Get:Location", "Stop"},
     "Stopping"},
    {"Started", started, "not wanted", unwant, {"Stop"}, "Stopping"},
    {"Started", started, "wanted again", want, {}, "Started"},
    {"Stopping",
     stopping,
     "stopped",
     [](SystemFixture &f) { f.service->replyEmpty(); },
     {"DeleteClient"},
     "Idle"},
    {"Stopping",
     stopping,
     "stopped, wanted again meanwhile",
     [](SystemFixture &f) {
         // The Stop is still unanswered when the want returns. After its reply the same client is
         // started again, with no DeleteClient, CreateClient or Set call in between.
         want(f);
         f.service->replyEmpty();
     },
     {"Start"},
     "Starting"},
    {"Stopping",
     stopping,
     "refused",
     [](SystemFixture &f) { f.service->replyError("org.example.Denied"); },
     {"DeleteClient"},
     "Idle",
     1,
     "stop"},
};

class ClientLifecycleTable : public ::testing::TestWithParam<Row>
{};

TEST_P(ClientLifecycleTable, EventGivesCallsStateAndEmissions)
{
    SystemFixture f;
    ASSERT_TRUE(f.setUp());
    checkRow(f, GetParam());
}

// googletest numbers the rows from 0 in table order, so a row put in the middle shifts the test
// names after it.
INSTANTIATE_TEST_SUITE_P(Rows, ClientLifecycleTable, ::testing::ValuesIn(rows));

} // namespace
