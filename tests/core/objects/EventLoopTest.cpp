/*
 * Tests the event dispatcher and the loops on top of it: socket notifiers, posted calls, timers,
 * custom sources, nesting and failing waits. Pipes supply descriptors whose readiness the test
 * controls, and ScriptedSource records what the dispatcher asks of it and hands to it. Some tests
 * step the dispatcher by hand with processEvents(0), which gives exact control over rounds, while
 * others run a real loop under a time bound. The dispatcher comes from
 * ZEventDispatcher::instance() throughout, so sources and limits changed by a test are put back
 * before it ends.
 */
#include "LoopGuard.h"
#include "Probe.h"

#include <zu/core/ZCoreApplication.h>
#include <zu/core/ZDebug.h>
#include <zu/core/ZEventDispatcher.h>
#include <zu/core/ZSocketNotifier.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// A pipe closed at the end of the test.
struct Pipe
{
    // Non-blocking, so a read from an empty pipe returns an error instead of hanging the test.
    Pipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0); }
    ~Pipe()
    {
        close(fds[0]);
        close(fds[1]);
    }
    int readEnd() const { return fds[0]; }
    int writeEnd() const { return fds[1]; }
    int fds[2] = {-1, -1};
};

// CPU time used by the whole process, which hardly grows while it sleeps. Seconds and nanoseconds
// are joined into milliseconds: 1 s and 500000000 ns give 1500.
double processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// A source the tests steer: what it watches, its deadline, what it saw.
class ScriptedSource : public ZEventDispatcher::Source
{
public:
    int fd() const override { return watchedFd; }
    short events() override
    {
        // Counted so a test can tell a fresh question before each poll from a cached answer.
        ++eventsAsked;
        return wanted;
    }
    std::optional<ZEventDispatcher::Clock::time_point> deadline() override { return due; }
    void dispatch(short revents) override
    {
        // Recorded before the callback runs, so the call is counted even when the callback changes
        // which sources are registered.
        seen.push_back(revents);
        if (onDispatch)
            onDispatch();
    }

    int watchedFd = -1;
    short wanted = POLLIN;
    std::optional<ZEventDispatcher::Clock::time_point> due;
    std::vector<short> seen;
    int eventsAsked = 0;
    std::function<void()> onDispatch;
};

} // namespace

TEST(SocketNotifier, ReportsAReadablePipe)
{
    Pipe pipe;
    ZEventLoop loop;
    ZSocketNotifier notifier(pipe.readEnd(), ZSocketNotifier::Read);
    std::vector<int> activations;
    ZObject::connect(&notifier, &ZSocketNotifier::activated, &notifier, [&](int fd) {
        activations.push_back(fd);
        char byte = 0;
        // Takes the byte out again. Left in the pipe, it would keep the read end readable and
        // could activate the notifier a second time.
        EXPECT_EQ(read(fd, &byte, 1), 1);
        loop.quit();
    });
    // Written from a timer, so the byte arrives while the loop is already waiting.
    ZTimer::singleShot(10, nullptr, [&] { ASSERT_EQ(write(pipe.writeEnd(), "x", 1), 1); });
    EXPECT_EQ(execBounded(loop), 0);
    EXPECT_EQ(activations, std::vector<int>{pipe.readEnd()});
}

TEST(SocketNotifier, ReportsAWritablePipeAndStopsWhenDisabledOrDestroyed)
{
    Pipe pipe;
    auto notifier = std::make_unique<ZSocketNotifier>(pipe.writeEnd(), ZSocketNotifier::Write);
    int activations = 0;
    ZObject::connect(notifier.get(), &ZSocketNotifier::activated, [&](int) { ++activations; });
    // An empty pipe has room, so its write end is ready at once and one round without waiting
    // gives one activation.
    ZEventDispatcher::instance()->processEvents(0);
    EXPECT_EQ(activations, 1);
    notifier->setEnabled(false);
    ZEventDispatcher::instance()->processEvents(0);
    EXPECT_EQ(activations, 1);
    // Enabled again before it is destroyed, so the silence afterwards comes from the destruction
    // and not from the disabled state.
    notifier->setEnabled(true);
    notifier.reset();
    ZEventDispatcher::instance()->processEvents(0);
    EXPECT_EQ(activations, 1);
}

TEST(EventLoop, ProcessEventsDoesNotBlock)
{
    Pipe pipe; // never written
    ZSocketNotifier notifier(pipe.readEnd(), ZSocketNotifier::Read);
    ZTimer timer;
    // The nearest event is a minute away, so a call that waited for it would break the 5 second
    // bound below.
    timer.start(60000);
    const auto start = Clock::now();
    ZCoreApplication::processEvents();
    ZEventDispatcher::instance()->processEvents(0);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)); // a bound, not a speed
}

TEST(EventLoop, IdleLoopSleepsInsteadOfSpinning)
{
    ZEventLoop loop;
    Pipe pipe;
    ZSocketNotifier idleNotifier(pipe.readEnd(), ZSocketNotifier::Read);
    ZTimer farAway;
    farAway.start(60000);
    // The loop has about 200 ms with nothing to do. Spinning would burn close to that much CPU
    // time, well above the 50 ms allowed below.
    ZTimer::singleShot(200, nullptr, [&] { loop.quit(); });
    const double cpuBefore = processCpuMs();
    EXPECT_EQ(execBounded(loop), 0);
    EXPECT_LT(processCpuMs() - cpuBefore, 50.0);
}

TEST(EventLoop, PostedEventsKeepOrderAndLaterPostsWaitForTheNextRound)
{
    Probe probe;
    auto *dispatcher = ZEventDispatcher::instance();
    // The first call posts 3 while its round is running, when 2 is already queued. The round
    // delivers 1 and 2 and leaves 3 for the next one, so a handler that keeps posting cannot hold
    // a round open for ever.
    zPostQueuedCall(&probe, [&] {
        probe.record(1);
        zPostQueuedCall(&probe, [&] { probe.record(3); });
    });
    zPostQueuedCall(&probe, [&] { probe.record(2); });
    dispatcher->processEvents(0);
    EXPECT_EQ(probe.received, (std::vector<int>{1, 2}));
    dispatcher->processEvents(0);
    EXPECT_EQ(probe.received, (std::vector<int>{1, 2, 3}));
}

TEST(EventLoop, NestedLoopsExitInnermostFirst)
{
    ZEventLoop outer;
    ZEventLoop inner;
    std::vector<std::string> steps;
    ZTimer::singleShot(0, nullptr, [&] {
        // Set up before inner.exec(), which blocks this handler until the timer fires. The outer
        // loop stays underneath on the stack and can return 3 only after the inner one has
        // returned 7.
        ZTimer::singleShot(5, nullptr, [&] {
            steps.emplace_back("quit inner");
            inner.exit(7);
        });
        steps.push_back("inner returned " + std::to_string(inner.exec()));
        outer.exit(3);
    });
    EXPECT_EQ(execBounded(outer), 3);
    EXPECT_EQ(steps, (std::vector<std::string>{"quit inner", "inner returned 7"}));
}

TEST(EventLoop, SourcesAreAskedAgainBeforeEveryPoll)
{
    Pipe pipe;
    ScriptedSource source;
    source.watchedFd = pipe.writeEnd();
    source.wanted = POLLOUT;
    auto *dispatcher = ZEventDispatcher::instance();
    dispatcher->addSource(&source);
    // The empty pipe can be written to, so this round dispatches the source with POLLOUT.
    dispatcher->processEvents(0);
    ASSERT_EQ(source.seen, std::vector<short>{POLLOUT});

    source.wanted = POLLIN; // nothing to read on a write end: no dispatch now
    dispatcher->processEvents(0);
    EXPECT_EQ(source.seen.size(), 1u);
    EXPECT_EQ(source.eventsAsked, 2);

    // Only the deadline passed: dispatched with 0.
    source.watchedFd = -1;
    // With no descriptor to watch, the deadline is the only thing left that can cause a dispatch.
    // It stays set afterwards, so the loop below stops on the number of dispatches and not on the
    // deadline being cleared.
    source.due = ZEventDispatcher::Clock::now() + std::chrono::milliseconds(5);
    const auto start = Clock::now();
    while (source.seen.size() < 2 && Clock::now() - start < std::chrono::seconds(5))
        dispatcher->processEvents(1000);
    EXPECT_EQ(source.seen, (std::vector<short>{POLLOUT, 0}));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1)); // the deadline bounded the wait
    dispatcher->removeSource(&source);
}

TEST(EventLoop, ASourceOrTimerRemovedDuringDispatchIsNotCalled)
{
    Pipe pipe;
    auto *dispatcher = ZEventDispatcher::instance();
    ScriptedSource first;
    ScriptedSource second;
    for (ScriptedSource *source : {&first, &second}) {
        source->watchedFd = pipe.writeEnd();
        source->wanted = POLLOUT;
    }
    // Each source removes the other, so one call in total is right whichever of them the
    // dispatcher serves first.
    first.onDispatch = [&] { dispatcher->removeSource(&second); };
    second.onDispatch = [&] { dispatcher->removeSource(&first); };
    dispatcher->addSource(&first);
    dispatcher->addSource(&second);
    dispatcher->processEvents(0);
    EXPECT_EQ(first.seen.size() + second.seen.size(), 1u);
    // One of the two is already gone, so removing an unregistered source must be harmless. The
    // other has to leave before it goes out of scope, as the dispatcher was given plain pointers.
    dispatcher->removeSource(&first);
    dispatcher->removeSource(&second);

    // Two timers due in the same round; the first one removes the second.
    const auto now = ZEventDispatcher::Clock::now();
    int secondCalls = 0;
    ZEventDispatcher::TimerId secondId = 0;
    // Captures secondId by reference: it is still 0 here, and holds the real id by the time the
    // timer runs.
    dispatcher->registerTimer(now, [&] { dispatcher->unregisterTimer(secondId); });
    secondId = dispatcher->registerTimer(now, [&] { ++secondCalls; });
    dispatcher->processEvents(0);
    // A second round shows that the removed timer was dropped and not merely put off.
    dispatcher->processEvents(0);
    EXPECT_EQ(secondCalls, 0);
}

TEST(EventLoop, QuitFromAHandlerEndsExecWithItsCode)
{
    ZEventLoop loop;
    ZTimer::singleShot(1, nullptr, [&] { loop.exit(42); });
    EXPECT_EQ(execBounded(loop), 42);
    EXPECT_FALSE(loop.isRunning());
}

TEST(EventLoop, ExitLeavesTheRestOfTheRoundQueued)
{
    // A program that has its answer is not held by what was queued behind it.
    ZEventLoop loop;
    Probe probe;
    // This handler ends the loop while a posted call and a due timer are still waiting. Neither
    // may run before exec() returns 5.
    zPostQueuedCall(&probe, [&] {
        probe.record(1);
        loop.exit(5);
    });
    zPostQueuedCall(&probe, [&] { probe.record(2); });
    int timerCalls = 0;
    ZTimer::singleShot(0, nullptr, [&] { ++timerCalls; });
    EXPECT_EQ(execBounded(loop), 5);
    EXPECT_EQ(probe.received, std::vector<int>{1});
    EXPECT_EQ(timerCalls, 0);

    // Still queued, for whichever loop runs next.
    ZEventDispatcher::instance()->processEvents(0);
    EXPECT_EQ(probe.received, (std::vector<int>{1, 2}));
    // The timer is checked only after this second round, so the test leaves open in which of the
    // two it fires.
    ZEventDispatcher::instance()->processEvents(0);
    EXPECT_EQ(timerCalls, 1);
}

// A poll that fails for a reason other than a signal fails the same way on every
// round: the loop must end and say why instead of spinning in silence.
TEST(EventLoop, AWaitThatCannotWorkEndsExecAndIsReportedOnce)
{
    // More descriptors to watch than RLIMIT_NOFILE allows: poll refuses with
    // EINVAL. The limit leaves room for a few more descriptors of the process's
    // own (the sanitizers' runtime opens pipes), and the sources exceed it.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    Pipe pipe;
    const rlim_t limit = static_cast<rlim_t>(pipe.writeEnd()) + 16;
    // Makes sure the new limit does not exceed the present one, so setting it is not a raise.
    ASSERT_LE(limit, saved.rlim_cur);
    auto *dispatcher = ZEventDispatcher::instance();
    std::vector<std::unique_ptr<ScriptedSource>> sources;
    // poll counts entries and not distinct descriptors, so the sources can all watch the same pipe
    // end.
    for (rlim_t i = 0; i < limit; ++i) {
        sources.push_back(std::make_unique<ScriptedSource>());
        sources.back()->watchedFd = pipe.readEnd();
        dispatcher->addSource(sources.back().get());
    }
    std::vector<std::string> criticals;
    // The handler refers to a local vector, so the previous handler must be back in place before
    // this test returns.
    const ZMessageHandler previous =
        zInstallMessageHandler([&](ZtMsgType type, const char *category, const std::string &text) {
            if (type == ZtCriticalMsg && std::string(category) == "zu.core.eventloop")
                criticals.push_back(text);
        });
    rlimit lowered = saved;
    // Only the soft limit changes. The hard limit stays as it was, so the process may raise the
    // soft one again.
    lowered.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);

    ZEventLoop loop;
    ZTimer watchdog;
    // Ends with 99 because -1 is the expected result here. execBounded() also gives -1 on a
    // timeout, so it could not tell the two apart.
    ZObject::connect(&watchdog, &ZTimer::timeout, &watchdog, [&] { loop.exit(99); });
    watchdog.start(3000);
    const int code = loop.exec();
    // Read while the limit is still low, because the next wait that works resets it to 0.
    const int error = dispatcher->pollError();
    dispatcher->processEvents(0); // a second failing round: no second report

    // The limit, the message handler and the sources are restored before the checks below, so a
    // failing ASSERT cannot leave them changed for later tests.
    setrlimit(RLIMIT_NOFILE, &saved);
    dispatcher->processEvents(0);
    zInstallMessageHandler(previous);
    for (const auto &source : sources)
        dispatcher->removeSource(source.get());

    EXPECT_EQ(code, -1);
    EXPECT_EQ(error, EINVAL);
    EXPECT_EQ(dispatcher->pollError(), 0); // a wait that works again clears it
    ASSERT_EQ(criticals.size(), 1u);
    EXPECT_NE(criticals[0].find("Waiting for events failed:"), std::string::npos);
}
