/*
 * Calls methods and signals by name through ZMetaObject::invokeMethod(), both directly and queued.
 * A call must match the name and the argument types in the receiver's meta-object, whose lookup
 * continues into super classes. Direct calls take effect before invokeMethod() returns. Queued
 * ones need a registered type to copy their arguments, and wait for the event loop or for
 * processEvents(). Receiver extends Probe with struct arguments, one type registered by the tests
 * and one left unregistered.
 */
#include "LoopGuard.h"
#include "Probe.h"

#include <zu/core/ZEventDispatcher.h>
#include <zu/core/ZLoggingCategory.h>

#include <gtest/gtest.h>

namespace {

struct Reading
{
    double level = 0;
};

// A value type the registry has never heard of.
struct Unregistered
{
    int x = 0;
};

// Its own table holds the struct members, while "record" and the like are found in Probe's table
// through the super class link.
class Receiver : public Probe
{
    Z_OBJECT
public:
    ZSignal<Reading> readingTaken;
    void takeReading(const Reading &reading) { levels.push_back(reading.level); }
    void takeUnregistered(const Unregistered &) { ++unregisteredCalls; }
    std::vector<double> levels;
    int unregisteredCalls = 0;
};

} // namespace

const ZMetaObject &Receiver::staticMetaObject()
{
    // Built once, on the first call, and linked to Probe's table. The type names listed here are
    // what a call's arguments are matched against, without const and reference: takeReading takes
    // a const Reading & but is listed as "Reading".
    static const ZMetaObject metaObject =
        ZMetaObjectBuilder("Receiver", &Probe::staticMetaObject())
            .signal("readingTaken", &Receiver::readingTaken, {"Reading"})
            .method("takeReading", &Receiver::takeReading, {"Reading"})
            .method("takeUnregistered", &Receiver::takeUnregistered, {"Unregistered"})
            .build();
    return metaObject;
}

Z_OBJECT_IMPL(Receiver, Probe)

TEST(InvokeMethod, DirectCallsNowByNameAndTypes)
{
    Probe probe;
    const int value = 4;
    const ZString label("now");
    EXPECT_TRUE(
        ZMetaObject::invokeMethod(&probe, "record", Zu::DirectConnection, Z_ARG(int, value)));
    // The argument is given as const ZString & while Probe lists "ZString", and the two must
    // match. The checks below follow without a loop round, so AutoConnection has to call directly
    // here.
    EXPECT_TRUE(ZMetaObject::invokeMethod(&probe, "recordLabel", Zu::AutoConnection,
                                          Z_ARG(const ZString &, label), Z_ARG(int, value)));
    EXPECT_TRUE(ZMetaObject::invokeMethod(&probe, "ping", Zu::AutoConnection));
    EXPECT_EQ(probe.received, std::vector<int>{4});
    EXPECT_EQ(probe.labels, std::vector<std::string>{"now=4"});
    EXPECT_EQ(probe.pings, 1);
}

TEST(InvokeMethod, FailsWithoutAMatchingMember)
{
    Probe probe;
    const int value = 1;
    const double number = 1.5;
    EXPECT_FALSE(ZMetaObject::invokeMethod(&probe, "missing", Zu::AutoConnection));
    // The right name is not enough. The argument count must fit too, and in the next call a double
    // is not converted to the declared int.
    EXPECT_FALSE(ZMetaObject::invokeMethod(&probe, "record", Zu::AutoConnection)); // no args
    EXPECT_FALSE(
        ZMetaObject::invokeMethod(&probe, "record", Zu::AutoConnection, Z_ARG(double, number)));
    EXPECT_FALSE(
        ZMetaObject::invokeMethod(nullptr, "record", Zu::AutoConnection, Z_ARG(int, value)));
    EXPECT_TRUE(probe.received.empty());
}

TEST(InvokeMethod, QueuedSignalIsEmittedFromTheLoopWithACopy)
{
    // Gives queued calls the means to copy a Reading. Another test registers it as well, so
    // repeating the registration has to work.
    ZMetaType::registerType<Reading>("Reading");
    Receiver receiver;
    ZEventLoop loop;
    std::vector<double> emitted;
    ZObject::connect(&receiver, &Receiver::readingTaken, &receiver, [&](const Reading &reading) {
        emitted.push_back(reading.level);
        loop.quit();
    });
    {
        // The original lives only in this block and is gone before the loop runs, so the handler
        // can get 2.5 only from a copy made during the call.
        Reading reading{2.5};
        ASSERT_TRUE(ZMetaObject::invokeMethod(&receiver, "readingTaken", Zu::QueuedConnection,
                                              Z_ARG(Reading, reading)));
        reading.level = -1; // the queued call carries its own copy
    }
    EXPECT_TRUE(emitted.empty()); // nothing before the call has returned to the loop
    EXPECT_EQ(execBounded(loop), 0);
    EXPECT_EQ(emitted, std::vector<double>{2.5});
}

TEST(InvokeMethod, QueuedCallsArriveInOrderAndNotAtAllForADestroyedObject)
{
    ZMetaType::registerType<Reading>("Reading");
    Receiver kept;
    // On the heap, so that it can be deleted while its three calls are still queued.
    auto *doomed = new Receiver;
    for (double level : {1.0, 2.0, 3.0}) {
        const Reading reading{level};
        ASSERT_TRUE(ZMetaObject::invokeMethod(&kept, "takeReading", Zu::QueuedConnection,
                                              Z_ARG(Reading, reading)));
        ASSERT_TRUE(ZMetaObject::invokeMethod(doomed, "takeReading", Zu::QueuedConnection,
                                              Z_ARG(Reading, reading)));
    }
    // The queue now alternates between the two receivers. Deleting one must drop its calls without
    // disturbing the order or number of the other's.
    delete doomed;
    ZEventDispatcher::instance()->processEvents(0);
    EXPECT_EQ(kept.levels, (std::vector<double>{1.0, 2.0, 3.0}));
    EXPECT_EQ(ZEventDispatcher::instance()->pendingEventCount(), 0u);
}

TEST(InvokeMethod, QueuedFailsForAnUnregisteredType)
{
    Receiver receiver;
    const Unregistered value;
    std::vector<std::string> warnings;
    const ZMessageHandler previous =
        zInstallMessageHandler([&](ZtMsgType type, const char *category, const std::string &text) {
            if (type == ZtWarningMsg)
                warnings.push_back(std::string(category) + ": " + text);
        });
    // The missing registration is noticed during the call itself: it returns false, warns once and
    // leaves nothing in the queue.
    EXPECT_FALSE(ZMetaObject::invokeMethod(&receiver, "takeUnregistered", Zu::QueuedConnection,
                                           Z_ARG(Unregistered, value)));
    // Put back before the warnings are checked, because the handler writes to a local vector.
    zInstallMessageHandler(previous);
    EXPECT_EQ(ZEventDispatcher::instance()->pendingEventCount(), 0u);
    EXPECT_EQ(warnings, std::vector<std::string>{"zu.core.object: invokeMethod: cannot queue an "
                                                 "argument of unregistered type \"Unregistered\""});
    // A direct call needs no copy and goes through.
    EXPECT_TRUE(ZMetaObject::invokeMethod(&receiver, "takeUnregistered", Zu::DirectConnection,
                                          Z_ARG(Unregistered, value)));
    EXPECT_EQ(receiver.unregisteredCalls, 1);
}

TEST(InvokeMethod, FindsMembersOfSuperClasses)
{
    Receiver receiver;
    const int value = 9;
    EXPECT_TRUE(
        ZMetaObject::invokeMethod(&receiver, "record", Zu::QueuedConnection, Z_ARG(int, value)));
    // Still empty, although the call was accepted: true from a queued call means it was queued,
    // not that it has run.
    EXPECT_TRUE(receiver.received.empty());
    ZEventDispatcher::instance()->processEvents(0);
    EXPECT_EQ(receiver.received, std::vector<int>{9});
}
