/*
 * Runs ZTimer against the event system in two ways. Some tests start a ZEventLoop through
 * execBounded, let a handler or a later one-shot call loop.quit(), and then compare what the
 * handlers recorded. Others pump ZEventDispatcher by hand with processEvents(0) and count the
 * timeouts that a pass delivers. The handlers capture test locals by reference, so those locals
 * have to outlive every pass that may still fire them.
 */
#include "LoopGuard.h"

#include <zu/core/ZEventDispatcher.h>
#include <zu/core/ZTimer.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

TEST(Timer, SingleShotIsInactiveAtItsTimeoutAndMayRestartFromIt)
{
    ZEventLoop loop;
    ZTimer timer;
    timer.setSingleShot(true);
    // Gets one entry per timeout: the first handler call restarts the timer and the second quits
    // the loop, so two entries also prove that the restart worked.
    std::vector<bool> activeAtTimeout;
    ZObject::connect(&timer, &ZTimer::timeout, &timer, [&] {
        activeAtTimeout.push_back(timer.isActive());
        if (activeAtTimeout.size() == 1) {
            timer.start(5);
            EXPECT_TRUE(timer.isActive());
        } else {
            loop.quit();
        }
    });
    timer.start(5);
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(execBounded(loop), 0);
    EXPECT_EQ(activeAtTimeout, (std::vector<bool>{false, false}));
    EXPECT_FALSE(timer.isActive());
    // -1 stands for a timer that isn't running, which keeps it apart from 0, a deadline that is
    // due.
    EXPECT_EQ(timer.remainingTime(), -1);
}

TEST(Timer, FiresInDeadlineOrderAndEqualDeadlinesInStartOrder)
{
    ZEventLoop loop;
    std::vector<std::string> order;
    ZObject context;
    // The inner lambda copies the name, because the string built from the literal is gone by the
    // time the timer fires.
    const auto log = [&](const std::string &name) {
        return [&order, name] { order.push_back(name); };
    };
    // Started out of order on purpose, so the recorded order can't simply be the start order.
    ZTimer::singleShot(30, &context, log("30ms"));
    ZTimer::singleShot(10, &context, log("10ms"));
    ZTimer::singleShot(20, &context, log("20ms"));
    ZTimer::singleShot(0, &context, log("0ms-a"));
    ZTimer::singleShot(0, &context, log("0ms-b"));
    // The latest deadline, so the five logged shots are due before the loop quits.
    ZTimer::singleShot(40, &context, [&] { loop.quit(); });
    EXPECT_EQ(execBounded(loop), 0);
    EXPECT_EQ(order, (std::vector<std::string>{"0ms-a", "0ms-b", "10ms", "20ms", "30ms"}));
}

TEST(Timer, StopAndDestructionUnregister)
{
    ZEventLoop loop;
    int fired = 0;
    ZTimer stopped;
    ZObject::connect(&stopped, &ZTimer::timeout, &stopped, [&] { ++fired; });
    stopped.start(5);
    stopped.stop();
    EXPECT_FALSE(stopped.isActive());
    {
        ZTimer destroyed;
        ZObject::connect(&destroyed, &ZTimer::timeout, [&] { ++fired; });
        destroyed.start(5);
    }
    // Quits well after both 5 ms deadlines, so a timer that was still registered would have raised
    // the counter by then.
    ZTimer::singleShot(30, nullptr, [&] { loop.quit(); });
    EXPECT_EQ(execBounded(loop), 0);
    EXPECT_EQ(fired, 0);
}

TEST(Timer, SingleShotIsDroppedWithItsContext)
{
    ZEventLoop loop;
    bool called = false;
    auto *context = new ZObject;
    ZTimer::singleShot(5, context, [&] { called = true; });
    // The shot is already pending when its context goes; the loop then runs past the 5 ms deadline
    // to show that it stays silent.
    delete context;
    ZTimer::singleShot(20, nullptr, [&] { loop.quit(); });
    EXPECT_EQ(execBounded(loop), 0);
    EXPECT_FALSE(called);
}

TEST(Timer, StartRestartsAnActiveTimer)
{
    ZEventLoop loop;
    ZTimer timer;
    timer.setSingleShot(true);
    int fired = 0;
    ZObject::connect(&timer, &ZTimer::timeout, &timer, [&] { ++fired; });
    timer.start(10000);
    timer.start(5); // replaces the long one
    EXPECT_LE(timer.remainingTime(), 5);
    ZTimer::singleShot(60, nullptr, [&] { loop.quit(); });
    EXPECT_EQ(execBounded(loop), 0);
    // One timeout and not two: the second start replaces the pending deadline and doesn't add
    // another.
    EXPECT_EQ(fired, 1);
}

TEST(Timer, RepeatingSkipsMissedPeriodsInsteadOfBunchingThem)
{
    ZTimer timer;
    int fired = 0;
    ZObject::connect(&timer, &ZTimer::timeout, &timer, [&] { ++fired; });
    timer.start(10);
    // With a start at 0 the deadlines are 10, 20, 30 and 40 ms. At 45 ms a single timeout stands
    // for all four, and the next one is due at 50, about 5 ms away.
    std::this_thread::sleep_for(std::chrono::milliseconds(45)); // a busy loop misses four
    ZEventDispatcher::instance()->processEvents(0);
    // The second pass would deliver any missed period that had been queued up behind the first.
    ZEventDispatcher::instance()->processEvents(0);
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(timer.isActive());
    // The next deadline stays on the original grid: at most one period away.
    EXPECT_GT(timer.remainingTime(), 0);
    EXPECT_LE(timer.remainingTime(), 10);
}

TEST(Timer, RepeatingKeepsFiringUntilStopped)
{
    ZEventLoop loop;
    ZTimer timer;
    int fired = 0;
    ZObject::connect(&timer, &ZTimer::timeout, &timer, [&] {
        EXPECT_TRUE(timer.isActive());
        if (++fired == 3) {
            // Stopping from inside the handler has to cancel the next period as well, or the count
            // could pass three.
            timer.stop();
            loop.quit();
        }
    });
    timer.start(2);
    EXPECT_EQ(execBounded(loop), 0);
    EXPECT_EQ(fired, 3);
    EXPECT_FALSE(timer.isActive());
}

TEST(Timer, ZeroIntervalFiresOnTheNextIteration)
{
    ZTimer timer;
    int fired = 0;
    // A zero-interval repeating timer fires once per iteration, never in a loop.
    ZObject::connect(&timer, &ZTimer::timeout, &timer, [&] { ++fired; });
    timer.start(0);
    // start() must not call the handler itself, even when the interval is zero.
    EXPECT_EQ(fired, 0);
    ZEventDispatcher::instance()->processEvents(0);
    EXPECT_EQ(fired, 1);
    ZEventDispatcher::instance()->processEvents(0);
    EXPECT_EQ(fired, 2);
}

TEST(Timer, AHandlerMayDeleteItsTimer)
{
    ZEventLoop loop;
    auto *timer = new ZTimer;
    ZObject::connect(timer, &ZTimer::timeout, timer, [&] {
        // The timer is both sender and context of this connection, so the emission has to survive
        // losing it while the handler is still running.
        delete timer;
        loop.quit();
    });
    timer->start(1);
    EXPECT_EQ(execBounded(loop), 0);
}
