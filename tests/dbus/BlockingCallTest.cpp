// Synchronous calls wait outside the event loop. Their waits end by a deadline
// fixed when the call is sent, and by the application's quit request, however
// the peer behaves and whatever signals the process handles meanwhile.
#include "BusFixture.h"
#include "TestInterface.h"
#include "ZDBusTestAccess.h"

#include <zu/core/ZQuitRequest.h>

#include <chrono>
#include <csignal>
#include <ctime>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

extern "C" void quitOnSignal(int)
{
    ZQuitRequest::request();
}

extern "C" void ignoreSignal(int) {}

// SIGUSR1 to the process after `firstMs`, then every `everyMs` (0: once),
// handled by `handler` without SA_RESTART, so that a wait in poll is cut short.
class SignalTimer
{
public:
    SignalTimer(void (*handler)(int), long firstMs, long everyMs)
    {
        struct sigaction action = {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, nullptr);
        sigevent event = {};
        event.sigev_notify = SIGEV_SIGNAL;
        event.sigev_signo = SIGUSR1;
        m_armed = timer_create(CLOCK_MONOTONIC, &event, &m_timer) == 0;
        itimerspec spec = {};
        spec.it_value = {firstMs / 1000, (firstMs % 1000) * 1000000};
        spec.it_interval = {everyMs / 1000, (everyMs % 1000) * 1000000};
        m_armed = m_armed && timer_settime(m_timer, 0, &spec, nullptr) == 0;
    }
    ~SignalTimer()
    {
        timer_delete(m_timer);
        signal(SIGUSR1, SIG_DFL);
    }
    SignalTimer(const SignalTimer &) = delete;
    SignalTimer &operator=(const SignalTimer &) = delete;
    bool isArmed() const { return m_armed; }

private:
    timer_t m_timer{};
    bool m_armed = false;
};

class DBusBlockingCallTest : public BusFixture
{
protected:
    void TearDown() override
    {
        ZQuitRequest::reset();
        sd_bus_set_method_call_timeout(ZDBusTestAccess::bus(bus), 0); // the default again
    }
};

} // namespace

TEST_F(DBusBlockingCallTest, AnUnansweredReadEndsAtTheQuitDeadlineAndLaterCallsFailAtOnce)
{
    TestInterface stalled(serviceName, TestService::StalledPath, bus);
    TestInterface healthy(serviceName, TestService::ObjectPath, bus);
    ASSERT_TRUE(stalled.isValid());
    ZQuitRequest::setDeadline(Clock::now() + 300ms);

    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(stalled.property("Count").isValid());
    EXPECT_GE(secondsSince(start), 0.25);
    EXPECT_LT(secondsSince(start), 5.0); // the bus's 25 s call timeout before
    EXPECT_EQ(stalled.lastError().name(), ZString("org.freedesktop.DBus.Error.NoReply"));

    // Past the deadline nothing is sent: the quick peer is not asked either.
    const int before = service.stalledCalls;
    EXPECT_FALSE(stalled.setProperty("Level", 4U));
    EXPECT_FALSE(healthy.property("Count").isValid());
    EXPECT_EQ(service.stalledCalls, before);

    ZQuitRequest::reset();
    EXPECT_EQ(healthy.property("Count").toInt(), 42);
}

TEST_F(DBusBlockingCallTest, AQuitRequestFromASignalHandlerEndsABlockedWriteWithinItsGrace)
{
    TestInterface stalled(serviceName, TestService::StalledPath, bus);
    ZQuitRequest::fd(); // made before the handler may need it
    const SignalTimer quit(quitOnSignal, 200, 0);
    ASSERT_TRUE(quit.isArmed());

    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(stalled.setProperty("Level", 4U));
    EXPECT_TRUE(ZQuitRequest::isRequested());
    EXPECT_GE(secondsSince(start), 0.35); // the request's grace was given
    EXPECT_LT(secondsSince(start), 5.0);
    EXPECT_EQ(service.stalledCalls, 1);
}

TEST_F(DBusBlockingCallTest, SignalsNeitherResendACallNorRestartItsClock)
{
    sd_bus_set_method_call_timeout(ZDBusTestAccess::bus(bus), 1000000); // 1 s
    TestInterface stalled(serviceName, TestService::StalledPath, bus);
    const SignalTimer storm(ignoreSignal, 300, 300);
    ASSERT_TRUE(storm.isArmed());

    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(stalled.property("Count").isValid());
    EXPECT_GE(secondsSince(start), 0.9);
    EXPECT_LT(secondsSince(start), 3.0); // each resent call waited anew before
    EXPECT_EQ(service.stalledCalls, 1);
    EXPECT_EQ(stalled.lastError().name(), ZString("org.freedesktop.DBus.Error.NoReply"));
}

TEST_F(DBusBlockingCallTest, ALateReplyToAnAbandonedCallIsDroppedAndLaterCallsGetTheirOwn)
{
    sd_bus_set_method_call_timeout(ZDBusTestAccess::bus(bus), 300000); // 0.3 s
    TestInterface stalled(serviceName, TestService::StalledPath, bus);
    TestInterface healthy(serviceName, TestService::ObjectPath, bus);
    EXPECT_FALSE(stalled.property("Count").isValid());
    EXPECT_EQ(stalled.lastError().name(), ZString("org.freedesktop.DBus.Error.NoReply"));

    // The abandoned read's answer arrives while the next calls wait for theirs.
    ASSERT_TRUE(service.answerStalled(7));
    EXPECT_EQ(healthy.property("Count").toInt(), 42);
    EXPECT_EQ(healthy.property("Count").toInt(), 42);
    EXPECT_TRUE(healthy.lastError().name().isEmpty());
}
