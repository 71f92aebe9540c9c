// Several sources of one process on the portal's road. The desktop's portal
// serves every session from one GeoClue2 client and stops it when any session
// is closed, so a session no longer wanted stays open while another session
// of the process runs, and all of them are closed with the last one.
#include "PortalTest.h"

#include <support/LoopWait.h>
#include <support/SourceSpy.h>

// Long enough for a Close that was sent to reach the double.
constexpr int closeWaitMs = 200;

TEST_F(PortalTest, SessionsOfAProcessAreClosedWhenNoneRunsAnyMore)
{
    ASSERT_TRUE(startPortal());
    portal->setLocationsAfterStart({fix(1.0)});
    auto ended = makeSource();
    auto deleted = makeSource();
    auto last = makeSource();
    SourceSpy endedSpy(*ended), deletedSpy(*deleted), lastSpy(*last);
    ended->startUpdates();
    deleted->startUpdates();
    last->startUpdates();
    ASSERT_TRUE(runLoopUntil([&] {
        return endedSpy.positionCount > 0 && deletedSpy.positionCount > 0 &&
               lastSpy.positionCount > 0;
    }));
    ASSERT_EQ(portal->openSessions(), 3);

    ended->endUpdates();
    deleted.reset();
    runLoopFor(closeWaitMs);
    EXPECT_EQ(portal->sessionCloses(), 0) << "a Close stops the portal's one client for all";
    EXPECT_EQ(portal->openSessions(), 3);

    last->endUpdates();
    EXPECT_TRUE(runLoopUntil([&] { return portal->sessionCloses() == 3; }));
    EXPECT_EQ(portal->openSessions(), 0);

    // Alone, a source closes its session at once.
    ended->startUpdates();
    ASSERT_TRUE(runLoopUntil([&] { return portal->openSessions() == 1; }));
    ended.reset();
    EXPECT_TRUE(runLoopUntil([&] { return portal->openSessions() == 0; }));
}
