/*
 * Tests the process-wide quit request: a flag, a deadline and a descriptor that wakes pollers.
 * Setting a deadline leaves the flag alone, while a request sets the flag, a deadline and the
 * descriptor together. This state is static, so the fixture resets it after each test.
 */
#include <zu/core/ZQuitRequest.h>

#include <gtest/gtest.h>

#include <chrono>
#include <poll.h>

namespace {

using Clock = ZQuitRequest::Clock;
using namespace std::chrono_literals;

bool isReadable(int fd)
{
    pollfd entry{fd, POLLIN, 0};
    // The zero timeout makes this a look at the present state, not a wait. POLLIN is checked too,
    // because poll also counts an entry that has only an error.
    return poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN);
}

class QuitRequestTest : public testing::Test
{
protected:
    void TearDown() override { ZQuitRequest::reset(); }
};

} // namespace

TEST_F(QuitRequestTest, TheEarlierDeadlineHolds)
{
    EXPECT_FALSE(ZQuitRequest::deadline());
    EXPECT_FALSE(ZQuitRequest::isPastDeadline());
    const Clock::time_point soon = Clock::now() + 10s;
    ZQuitRequest::setDeadline(soon);
    ZQuitRequest::setDeadline(soon + 1h); // a later one does not extend it
    EXPECT_EQ(ZQuitRequest::deadline(), soon);
    EXPECT_FALSE(ZQuitRequest::isRequested());
    EXPECT_FALSE(ZQuitRequest::isPastDeadline());

    // Earlier than the one held, so it replaces it, and being in the past it has expired at once.
    ZQuitRequest::setDeadline(Clock::now() - 1ms);
    EXPECT_TRUE(ZQuitRequest::isPastDeadline());
    EXPECT_FALSE(ZQuitRequest::isRequested()) << "a deadline is not a request";
}

TEST_F(QuitRequestTest, ARequestGivesWaitsItsGraceAndWakesPollers)
{
    const int fd = ZQuitRequest::fd();
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(isReadable(fd));
    const Clock::time_point before = Clock::now();
    ZQuitRequest::request();
    EXPECT_TRUE(ZQuitRequest::isRequested());
    EXPECT_TRUE(isReadable(fd));
    ASSERT_TRUE(ZQuitRequest::deadline());
    // The clock is read before and after the request, so the deadline must lie between those two
    // times plus Grace.
    EXPECT_GE(*ZQuitRequest::deadline(), before + ZQuitRequest::Grace);
    EXPECT_LE(*ZQuitRequest::deadline(), Clock::now() + ZQuitRequest::Grace);

    ZQuitRequest::reset();
    EXPECT_FALSE(ZQuitRequest::isRequested());
    EXPECT_FALSE(ZQuitRequest::deadline());
    // The descriptor fetched at the start is still the one in use, and the reset has to make it
    // unreadable again.
    EXPECT_FALSE(isReadable(fd));
}
