// Asynchronous calls, their replies and their watchers against the test service.
#include "BusFixture.h"
#include "TestInterface.h"
#include "TestTimestamp.h"

#include <zu/dbus/ZDBusMetaType.h>
#include <zu/dbus/ZDBusPendingCallWatcher.h>
#include <zu/dbus/ZDBusPendingReply.h>

#include <memory>

namespace {

// Counts a watcher's finished emissions.
struct FinishCounter
{
    // The handler holds the address of this counter, so the counter must not be copied or moved,
    // and must stay alive while the loop can still deliver the watcher's signal.
    explicit FinishCounter(ZDBusPendingCallWatcher *watcher)
    {
        ZObject::connect(watcher, &ZDBusPendingCallWatcher::finished, watcher,
                         [this](ZDBusPendingCallWatcher *) { ++count; });
    }
    int count = 0;
};

} // namespace

using DBusCallTest = BusFixture;

TEST_F(DBusCallTest, ReplyAndErrorReachTheWatcherOnce)
{
    TestInterface proxy(serviceName, TestService::ObjectPath, bus);
    ASSERT_TRUE(proxy.isValid()) << proxy.lastError().message().c_str();

    ZDBusPendingCallWatcher echo(proxy.Echo("hello"));
    ZDBusPendingCallWatcher fail(proxy.asyncCallWithArgumentList("Fail", {}));
    FinishCounter echoFinished(&echo);
    FinishCounter failFinished(&fail);

    // Both counters are connected before the loop first runs, so even a very quick reply is
    // counted.
    ASSERT_TRUE(runLoopUntil([&] { return echoFinished.count && failFinished.count; }));
    // The wait above ends as soon as each watcher has reported once. Another 100 ms of loop lets a
    // repeated emission show up as a count of 2.
    runLoopFor(100);
    EXPECT_EQ(echoFinished.count, 1);
    EXPECT_EQ(failFinished.count, 1);

    ASSERT_TRUE(echo.isValid());
    EXPECT_EQ(ZDBusPendingReply<ZString>(echo).value(), ZString("hello"));
    ASSERT_TRUE(fail.isError());
    EXPECT_EQ(fail.error().name(), ZString("io.zuframework.Test.Error.Refused"));
    EXPECT_EQ(fail.error().message(), ZString("Refused on purpose"));
}

TEST_F(DBusCallTest, FinishedComesFromTheLoopEvenWhenTheCallIsDoneAlready)
{
    TestInterface proxy(serviceName, TestService::ObjectPath, bus);
    ZDBusPendingCall answered = proxy.Echo("early");
    answered.waitForFinished(); // no event loop involved
    ASSERT_TRUE(answered.isValid()) << answered.error().message().c_str();

    const ZDBusPendingCall failedAtOnce =
        ZDBusPendingCall::fromError(ZDBusError("org.freedesktop.DBus.Error.Failed", "no"));
    ZDBusPendingCallWatcher late(answered);
    ZDBusPendingCallWatcher failed(failedAtOnce);
    FinishCounter lateFinished(&late);
    FinishCounter failedFinished(&failed);
    EXPECT_EQ(lateFinished.count + failedFinished.count, 0)
        << "finished emitted from the constructor";

    runLoopFor(100);
    // The counter is connected only after its watcher exists, so a signal sent during construction
    // would have been missed and left 0 here. A count of 1 shows that the emission waited for the
    // loop.
    EXPECT_EQ(lateFinished.count, 1);
    EXPECT_EQ(failedFinished.count, 1);
    EXPECT_TRUE(failed.isError());
}

TEST_F(DBusCallTest, DeletedWatcherRunsNoHandler)
{
    TestInterface proxy(serviceName, TestService::ObjectPath, bus);
    int handled = 0;
    auto watcher = std::make_unique<ZDBusPendingCallWatcher>(proxy.Echo("gone"));
    ZObject::connect(watcher.get(), &ZDBusPendingCallWatcher::finished, watcher.get(),
                     [&](ZDBusPendingCallWatcher *) { ++handled; });
    // This call is sent after the one whose watcher is dropped, so waiting for its reply, plus 100
    // ms, gives the first reply time to arrive and to run a handler that should be gone.
    ZDBusPendingCall kept = proxy.Echo("kept");
    ZDBusPendingCallWatcher keptWatcher(kept);
    watcher.reset();

    ASSERT_TRUE(runLoopUntil([&] { return kept.isFinished(); }));
    runLoopFor(100);
    EXPECT_EQ(handled, 0);
}

TEST_F(DBusCallTest, ReplyArgumentsArriveAsPathsAndStreams)
{
    zDBusRegisterMetaType<TestTimestamp>();
    TestInterface proxy(serviceName, TestService::ObjectPath, bus);
    ZDBusPendingReply<ZDBusObjectPath, ZDBusArgument> reply =
        proxy.asyncCallWithArgumentList("Describe", {});
    // No watcher is attached: running the loop is enough for the reply object to become finished.
    ASSERT_TRUE(runLoopUntil([&] { return reply.isFinished(); }));
    ASSERT_TRUE(reply.isValid()) << reply.error().message().c_str();

    EXPECT_EQ(reply.argumentAt<0>().path(), ZString("/io/zuframework/Test/Thing"));
    const ZDBusArgument stream = reply.argumentAt<1>();
    // In D-Bus terms this is one struct of two unsigned 64-bit integers. Declaring the second
    // argument as ZDBusArgument leaves it packed, and the extraction below fills the two fields in
    // order.
    EXPECT_EQ(stream.signature(), "(tt)");
    TestTimestamp stamp;
    stream >> stamp;
    EXPECT_EQ(stamp.seconds, 5U);
    EXPECT_EQ(stamp.microseconds, 7U);
}

TEST_F(DBusCallTest, UnsendableArgumentFailsAtOnce)
{
    TestInterface proxy(serviceName, TestService::ObjectPath, bus);
    // An object path has to begin with a slash, so "bad" cannot be put into a message. The error
    // is already in the returned call, and the checks below need no loop run.
    const ZDBusPendingCall call =
        proxy.asyncCallWithArgumentList("Echo", {ZVariant::fromValue(ZDBusObjectPath("bad"))});
    ASSERT_TRUE(call.isError());
    EXPECT_EQ(call.error().name(), ZString("org.freedesktop.DBus.Error.InvalidArgs"));
}
