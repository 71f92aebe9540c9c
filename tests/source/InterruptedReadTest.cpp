// A signal that the application handles while the source waits for a property
// must not make that read fail: the value still arrives.
#include "SourceTest.h"

#include <csignal>
#include <ctime>

namespace {

void handleSignal(int) {}

// Sends SIGUSR1 to the process every 50 ms from 100 ms on, while it lives.
class SignalStorm
{
public:
    SignalStorm()
    {
        sigevent event = {};
        event.sigev_notify = SIGEV_SIGNAL;
        event.sigev_signo = SIGUSR1;
        m_armed = timer_create(CLOCK_MONOTONIC, &event, &m_timer) == 0;
        itimerspec spec = {};
        spec.it_value.tv_nsec = 100'000'000;
        spec.it_interval.tv_nsec = 50'000'000;
        m_armed = m_armed && timer_settime(m_timer, 0, &spec, nullptr) == 0;
    }
    ~SignalStorm() { timer_delete(m_timer); }
    SignalStorm(const SignalStorm &) = delete;
    SignalStorm &operator=(const SignalStorm &) = delete;
    bool isArmed() const { return m_armed; }

private:
    timer_t m_timer{};
    bool m_armed = false;
};

} // namespace

TEST_F(SourceTest, SignalsDuringAPropertyReadLoseNoValue)
{
    struct sigaction action = {};
    action.sa_handler = handleSignal; // no SA_RESTART: a wait in poll is interrupted
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, nullptr), 0);

    auto source = makeSource();
    SourceSpy spy(*source);
    source->startUpdates();
    ASSERT_TRUE(waitForCall("Get:Location"));
    spin(300); // the current fix that follows Start, if any, comes first
    const std::size_t before = spy.positions.size();

    ASSERT_TRUE(control->delayNext("Get:Longitude", 400));
    ASSERT_TRUE(control->publish(52.5, 13.25));
    SignalStorm storm;
    ASSERT_TRUE(storm.isArmed());
    ASSERT_TRUE(waitUntil([&] { return spy.positions.size() > before; }));
    EXPECT_DOUBLE_EQ(spy.positions.back().coordinate().latitude(), 52.5);
    EXPECT_DOUBLE_EQ(spy.positions.back().coordinate().longitude(), 13.25);
}
