/*
 * Checks how connections between signals and slots deliver calls, end and report themselves, and
 * what an emission does when a handler deletes or disconnects its participants. The tests emit
 * from one Probe and compare what the Probes recorded: values, labels, pings and connection
 * notices. A default connection has called its slot by the time the emission returns. A queued one
 * delivers only when the event loop or dispatcher runs, so those tests have to run it before they
 * look for results.
 */
#include "LoopGuard.h"
#include "Probe.h"

#include <zu/core/ZEventDispatcher.h>
#include <zu/core/ZPointer.h>

#include <gtest/gtest.h>

#include <memory>

using Strings = std::vector<std::string>;

TEST(Connection, MemberSlotMayTakeFewerArgumentsThanTheSignal)
{
    Probe sender;
    Probe receiver;
    ZObject::connect(&sender, &Probe::labelled, &receiver, &Probe::recordLabel);
    ZObject::connect(&sender, &Probe::labelled, &receiver, &Probe::recordText);
    ZObject::connect(&sender, &Probe::labelled, &receiver, &Probe::ping);
    sender.labelled.emit(ZString("x"), 7);
    // Slots run in the order they were connected: recordLabel takes both arguments and gives
    // "x=7", then recordText takes only the first and gives "x". The slot without arguments is
    // counted in pings.
    EXPECT_EQ(receiver.labels, (Strings{"x=7", "x"}));
    EXPECT_EQ(receiver.pings, 1);
}

TEST(Connection, EndsWithTheReceiverAndTellsTheSender)
{
    Probe sender;
    auto receiver = std::make_unique<Probe>();
    const ZConnection connection =
        ZObject::connect(&sender, &Probe::valueChanged, receiver.get(), &Probe::record);
    ASSERT_TRUE(connection.isConnected());
    EXPECT_EQ(sender.notifications, Strings{"connect valueChanged"});

    sender.setValue(1);
    // Deleting the receiver has to end the connection from its side, and the notice goes to the
    // sender, just as for an explicit disconnect.
    receiver.reset();
    EXPECT_FALSE(connection.isConnected());
    EXPECT_EQ(sender.notifications, (Strings{"connect valueChanged", "disconnect valueChanged"}));
    EXPECT_FALSE(sender.valueChanged.hasConnections());
    sender.setValue(2); // must not reach the deleted receiver
}

TEST(Connection, EndsWithTheSender)
{
    Probe receiver;
    auto sender = std::make_unique<Probe>();
    // The receiver is passed besides the lambda to tie the connection to an object; the lambda
    // alone has no lifetime that could end it.
    const ZConnection connection = ZObject::connect(sender.get(), &Probe::valueChanged, &receiver,
                                                    [&receiver](int v) { receiver.record(v); });
    sender->setValue(3);
    sender.reset();
    EXPECT_FALSE(connection.isConnected());
    EXPECT_EQ(receiver.received, std::vector<int>{3});
    // Only the sending side is told of connections, so the receiver has no notice of either the
    // start or the end.
    EXPECT_TRUE(receiver.notifications.empty());
}

TEST(Connection, NotifiesWithTheDeclaredSignalOrAnInvalidOne)
{
    Probe sender;
    Probe receiver;
    const ZConnection declared =
        ZObject::connect(&sender, &Probe::labelled, &receiver, &Probe::recordLabel);
    // A signal that has no description still connects and can be disconnected by its member
    // pointer; only the notice cannot name it and reads "<invalid>".
    const ZConnection undeclared =
        ZObject::connect(&sender, &Probe::undeclared, &receiver, &Probe::record);
    EXPECT_TRUE(ZObject::disconnect(declared));
    EXPECT_FALSE(ZObject::disconnect(declared)); // already gone
    EXPECT_TRUE(ZObject::disconnect(&sender, &Probe::undeclared, &receiver));
    EXPECT_EQ(sender.notifications, (Strings{"connect labelled", "connect <invalid>",
                                             "disconnect labelled", "disconnect <invalid>"}));
}

TEST(Connection, NotifyFindsTheSignalWithItsTypes)
{
    // The sender's connectNotify sees the signal's full description.
    class Watcher : public Probe
    {
    public:
        ZMetaMethod seen;

    protected:
        void connectNotify(const ZMetaMethod &signal) override { seen = signal; }
    };
    Watcher sender;
    // The notice comes during connect, so seen is filled without an emission. The sender serves as
    // its own receiver here.
    ZObject::connect(&sender, &Probe::labelled, &sender, [](const ZString &, int) {});
    ASSERT_TRUE(sender.seen.isValid());
    EXPECT_EQ(sender.seen.kind(), ZMetaMethod::Signal);
    ASSERT_EQ(sender.seen.parameterCount(), 2);
    EXPECT_STREQ(sender.seen.parameterType(0), "ZString");
    EXPECT_STREQ(sender.seen.parameterName(1), "value");
    EXPECT_EQ(sender.seen.methodIndex(), Probe::staticMetaObject().indexOfMethod("labelled"));
}

TEST(Connection, DisconnectByReceiverLeavesOthers)
{
    Probe sender;
    Probe first;
    Probe second;
    ZObject::connect(&sender, &Probe::valueChanged, &first, &Probe::record);
    ZObject::connect(&sender, &Probe::valueChanged, &second, &Probe::record);
    // Naming the receiver limits the disconnect to its connections, although both use the same
    // signal and slot.
    EXPECT_TRUE(ZObject::disconnect(&sender, &Probe::valueChanged, &first));
    sender.setValue(5);
    EXPECT_TRUE(first.received.empty());
    EXPECT_EQ(second.received, std::vector<int>{5});
}

TEST(Emission, AHandlerMayDeleteTheSender)
{
    auto *sender = new Probe;
    Probe receiver;
    ZPointer<Probe> guard(sender);
    // The deleting handler is connected first, so the recording slot is still due when the sender
    // goes. The emission must then stop without touching the deleted signal.
    ZObject::connect(sender, &Probe::valueChanged, &receiver, [&](int) { delete sender; });
    ZObject::connect(sender, &Probe::valueChanged, &receiver, &Probe::record);
    sender->setValue(1);
    EXPECT_TRUE(guard.isNull());
    EXPECT_TRUE(receiver.received.empty()); // its connection ended with the sender
}

TEST(Emission, NoCallToASlotDisconnectedOrDeletedDuringEmission)
{
    Probe sender;
    auto *doomed = new Probe;
    Probe kept;
    ZConnection later;
    // With value 1, this handler runs first and removes both connections that are still due, one
    // by disconnecting and one by deleting its receiver, so nothing is recorded. With value 2 it
    // returns early, which keeps doomed from being deleted twice, and the connection added during
    // the first emission gives the single ping.
    ZObject::connect(&sender, &Probe::valueChanged, &kept, [&](int value) {
        if (value != 1)
            return;
        ZObject::disconnect(later);
        delete doomed;
        // A connection made now is not called by this emission.
        ZObject::connect(&sender, &Probe::valueChanged, &kept, [&](int) { kept.ping(); });
    });
    ZObject::connect(&sender, &Probe::valueChanged, doomed, &Probe::record);
    later = ZObject::connect(&sender, &Probe::valueChanged, &kept, &Probe::record);
    sender.setValue(1);
    EXPECT_TRUE(kept.received.empty());
    EXPECT_EQ(kept.pings, 0);
    sender.setValue(2);
    EXPECT_EQ(kept.pings, 1);
    EXPECT_TRUE(kept.received.empty());
}

TEST(Emission, AHandlerMayDeleteItsOwnReceiver)
{
    Probe sender;
    auto *receiver = new Probe;
    // The running handler belongs to the receiver it deletes, so its own connection ends while it
    // is being called. The slot connected after it must be skipped, and neither connection may
    // remain once the emission is over.
    ZObject::connect(&sender, &Probe::valueChanged, receiver, [receiver](int) { delete receiver; });
    ZObject::connect(&sender, &Probe::valueChanged, receiver, &Probe::record);
    sender.setValue(1);
    EXPECT_FALSE(sender.valueChanged.hasConnections());
}

TEST(QueuedConnection, DeliversCopiesFromTheLoopAfterEmission)
{
    Probe sender;
    Probe receiver;
    ZEventLoop loop;
    ZObject::connect(&sender, &Probe::labelled, &receiver, &Probe::recordLabel,
                     Zu::QueuedConnection);
    // Connected second, so its queued call comes after the one that records the label, and the
    // loop does not quit too early.
    ZObject::connect(
        &sender, &Probe::labelled, &receiver, [&] { loop.quit(); }, Zu::QueuedConnection);
    {
        ZString label("first");
        sender.labelled.emit(label, 1);
        // The variable is changed and then goes out of scope before the loop runs; "first=1" can
        // only arrive if the arguments were copied at the emission.
        label = ZString("changed");
    }
    EXPECT_TRUE(receiver.labels.empty());
    EXPECT_EQ(execBounded(loop), 0);
    EXPECT_EQ(receiver.labels, Strings{"first=1"});
}

TEST(QueuedConnection, DroppedWhenTheConnectionEndsOrTheReceiverDies)
{
    Probe sender;
    Probe disconnected;
    auto *dying = new Probe;
    int calls = 0;
    const ZConnection connection = ZObject::connect(
        &sender, &Probe::valueChanged, &disconnected, [&](int) { ++calls; }, Zu::QueuedConnection);
    ZObject::connect(
        &sender, &Probe::valueChanged, dying, [&](int) { ++calls; }, Zu::QueuedConnection);
    // Both calls are already queued here, so ending the connection or deleting the receiver
    // afterwards has to cancel a delivery that is pending, not just prevent new ones.
    sender.setValue(1);
    ZObject::disconnect(connection);
    delete dying;
    // Several passes give a call that is delivered late the chance to show up in the count.
    for (int i = 0; i < 3; ++i)
        ZEventDispatcher::instance()->processEvents(0);
    EXPECT_EQ(calls, 0);
}
