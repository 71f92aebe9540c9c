// The service's recovery in-process: a fake owner, a fake road (the service's
// side: its owner, whether the bus starts it, whether the road is idle) and a
// clock of the test's own, so that the crash loop's pauses of up to a minute
// are checked in milliseconds of clock time and none of real time.
#include "FakeOwner.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Wait = ServiceRecovery::Clock::Wait;

// The road's side of a recovery: what it answers, and the calls it gets.
class FakeRoad final : public ServiceRecovery::Road
{
public:
    virtual ~FakeRoad() = default;
    bool isReadyForRecovery() const override { return idle; }
    bool isServiceReachable() const override { return !owner.empty() || activatable; }
    ZString serviceOwner() const override { return ZString(owner); }
    void onRecoveryBegun() override { calls.emplace_back("begun"); }
    void renew() override
    {
        calls.emplace_back("renew");
        idle = false; // a new client is on its way
    }

    bool idle = true;
    bool activatable = false;
    std::string owner = ":1.1";
    std::vector<std::string> calls;
};

constexpr ServiceRecovery::Messages Texts{"absent", "keeps leaving", "renewing"};

struct Recovery
{
    FakeOwner owner;
    FakeRoad road;
    FakeClock clock;
    ServiceRecovery recovery{owner, road, Texts, &clock};
    int failuresRun = 0;

    bool hold(const char *error)
    {
        return recovery.holdIfDeparture(ZDBusError(ZString(error), ZString("why")),
                                        [this] { ++failuresRun; });
    }
    void advance(long long ms) { clock.advance(recovery, ms); }
    // The service leaves and comes back; the road has let go of its client.
    void restart(const char *newOwner)
    {
        road.idle = true;
        road.owner = newOwner;
        recovery.onOwnerChanged(ZString(newOwner));
    }
};

// One row: a state reached from a fresh recovery, an event, and what follows.
struct Row
{
    const char *state;
    std::function<void(Recovery &)> reach;
    const char *event;
    std::function<void(Recovery &)> fire;
    std::vector<std::string> calls; // the road's, after the state was reached
    bool holding;
    long long pauseLeft; // ms of the recovery pause, -1: none
    int failuresRun;
    int errors; // raised on the owner
};

void PrintTo(const Row &row, std::ostream *out)
{
    *out << row.state << " / " << row.event;
}

void nothing(Recovery &) {}
void wanted(Recovery &r)
{
    r.owner.wanted = true;
}
void holdingNoReply(Recovery &r)
{
    wanted(r);
    r.hold("org.freedesktop.DBus.Error.NoReply");
}

const std::vector<Row> rows = {
    {"call out, owner kept",
     wanted,
     "refused by the service",
     [](Recovery &r) { r.hold("org.example.Denied"); },
     {},
     false,
     -1,
     0,
     0},
    {"call out, owner kept",
     wanted,
     "NoReply from the bus",
     [](Recovery &r) { r.hold("org.freedesktop.DBus.Error.NoReply"); },
     {},
     true,
     -1,
     0,
     0},
    {"call out",
     [](Recovery &r) { wanted(r), r.recovery.noteCallOwner(); },
     "refused after the owner changed",
     [](Recovery &r) {
         r.road.owner = ":1.2";
         r.hold("org.example.Denied");
     },
     {},
     true,
     -1,
     0,
     0},
    {"holding a failure",
     holdingNoReply,
     "grace over (300 ms)",
     [](Recovery &r) { r.advance(300); },
     {},
     false,
     -1,
     1,
     0},
    {"holding a failure",
     holdingNoReply,
     "299 ms pass",
     [](Recovery &r) { r.advance(299); },
     {},
     true,
     -1,
     0,
     0},
    {"holding a failure",
     holdingNoReply,
     "the service leaves (dropHeldFailure)",
     [](Recovery &r) {
         r.recovery.dropHeldFailure();
         r.advance(1000);
     },
     {},
     false,
     -1,
     0,
     0},
    {"wanted",
     wanted,
     "owner gone, not started on demand",
     [](Recovery &r) { r.restart(""); },
     {},
     false,
     -1,
     0,
     0},
    {"wanted",
     wanted,
     "owner gone, started on demand",
     [](Recovery &r) {
         r.road.activatable = true;
         r.restart("");
     },
     {"begun"},
     false,
     0,
     0,
     0},
    {"wanted",
     wanted,
     "new owner",
     [](Recovery &r) { r.restart(":1.2"); },
     {"begun"},
     false,
     0,
     0,
     0},
    {"wanted, first recovery",
     [](Recovery &r) { wanted(r), r.restart(":1.2"); },
     "pause over (0 ms)",
     [](Recovery &r) { r.advance(0); },
     {"begun", "renew"},
     false,
     -1,
     0,
     0},
    {"not wanted",
     nothing,
     "new owner",
     [](Recovery &r) { r.restart(":1.2"); },
     {},
     false,
     -1,
     0,
     0},
    {"wanted, road busy",
     wanted,
     "recover",
     [](Recovery &r) {
         r.road.idle = false;
         r.recovery.recover();
     },
     {},
     false,
     -1,
     0,
     0},
    {"pausing",
     [](Recovery &r) { wanted(r), r.restart(":1.2"), r.advance(0), r.restart(":1.3"); },
     "bus lost (stop)",
     [](Recovery &r) {
         r.recovery.stop();
         r.advance(60000);
     },
     {"begun", "renew", "begun"},
     false,
     -1,
     0,
     0},
    {"pausing",
     [](Recovery &r) { wanted(r), r.restart(":1.2"), r.advance(0), r.restart(":1.3"); },
     "not wanted when the pause is over",
     [](Recovery &r) {
         r.owner.wanted = false;
         r.advance(1000);
     },
     {"begun", "renew", "begun"},
     false,
     -1,
     0,
     0},
};

class RecoveryTable : public ::testing::TestWithParam<Row>
{};

TEST_P(RecoveryTable, EventGivesCallsStateAndEmissions)
{
    const Row &row = GetParam();
    Recovery r;
    row.reach(r);
    row.fire(r);
    EXPECT_EQ(r.road.calls, row.calls);
    EXPECT_EQ(r.recovery.isHoldingFailure(), row.holding);
    EXPECT_EQ(r.clock.left(Wait::RecoveryPause), row.pauseLeft);
    EXPECT_EQ(r.failuresRun, row.failuresRun);
    EXPECT_EQ(static_cast<int>(r.owner.errors.size()), row.errors);
}

INSTANTIATE_TEST_SUITE_P(Rows, RecoveryTable, ::testing::ValuesIn(rows));

} // namespace

// A service in a crash loop: each recovery without a position between waits
// twice as long as the one before, from at once to a minute; the fourth says
// once that the service keeps leaving, and a position starts again at once.
TEST(ServiceRecovery, CrashLoopBacksOffToAMinuteAndAPositionResetsIt)
{
    Recovery r;
    r.owner.wanted = true;
    std::vector<long long> pauses;
    for (int restart = 0; restart < 9; ++restart) {
        r.restart(restart % 2 ? ":1.3" : ":1.2");
        pauses.push_back(r.clock.left(Wait::RecoveryPause));
        r.advance(pauses.back());
        ASSERT_EQ(r.road.calls.back(), "renew");
    }
    EXPECT_EQ(pauses,
              (std::vector<long long>{0, 1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000}));
    ASSERT_EQ(r.owner.errors,
              std::vector<ZGeoPositionInfoSource::Error>{ZGeoPositionInfoSource::AccessError});
    EXPECT_EQ(r.owner.clientReport.failedCall().toStdString(), "recovery");
    EXPECT_EQ(r.owner.clientReport.failedCallError().toStdString(),
              "zu.positioning.geoclue2.Recovery.ServiceLeft");
    EXPECT_FALSE(r.recovery.isReportingDepartures());

    r.recovery.onPosition();
    EXPECT_TRUE(r.recovery.isReportingDepartures());
    r.restart(":1.4");
    EXPECT_EQ(r.clock.left(Wait::RecoveryPause), 0);
    for (int restart = 0; restart < 4; ++restart) {
        r.advance(r.clock.left(Wait::RecoveryPause));
        r.restart(restart % 2 ? ":1.5" : ":1.6");
    }
    EXPECT_EQ(r.owner.errors.size(), 2u) << "said once more after the reset";
}

// The portal closing session after session, while it stays on the bus, is
// named apart from a service that keeps leaving: a program tells the user
// which of the two happened.
TEST(ServiceRecovery, SessionsClosedAgainAndAgainAreNamedSo)
{
    Recovery r;
    r.owner.wanted = true;
    r.road.owner = ":1.2";
    for (int closed = 0; closed < 4; ++closed) {
        r.road.idle = true; // the closed session is let go
        r.recovery.recover(ServiceRecovery::Cause::SessionClosed);
        r.advance(r.clock.left(Wait::RecoveryPause));
    }
    ASSERT_EQ(r.owner.errors.size(), 1u);
    EXPECT_EQ(r.owner.clientReport.failedCall().toStdString(), "recovery");
    EXPECT_EQ(r.owner.clientReport.failedCallError().toStdString(),
              "zu.positioning.geoclue2.Recovery.SessionsClosed");
}
