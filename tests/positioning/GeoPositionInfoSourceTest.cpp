/*
 * Tests what ZGeoPositionInfoSource provides by itself: its signals in the meta object, their
 * delivery by name through the event loop, and its stored settings. StubSource fills in the
 * abstract methods with empty answers, so what the tests see comes from the base class. The queued
 * test depends on the loop running, which processUntil() does with a limit of two seconds.
 */
#include <support/LoopWait.h>

#include <zu/positioning/ZGeoPositionInfoSource.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Makes the abstract base usable. It adds no meta object of its own, so metaObject() is expected
// to describe the base class.
class StubSource : public ZGeoPositionInfoSource
{
public:
    using ZGeoPositionInfoSource::ZGeoPositionInfoSource;

    ZGeoPositionInfo lastKnownFix(bool) const override { return {}; }
    PositioningMethods supportedMethods() const override { return NoPositioningMethods; }
    int minimumInterval() const override { return 0; }
    Error currentError() const override { return NoError; }
    void startUpdates() override {}
    void endUpdates() override {}
    void requestSingleUpdate(int) override {}
};

// Runs the thread's loop until `done` holds, for at most two seconds.
template <class Predicate> bool processUntil(Predicate done)
{
    return runLoopUntil(done, 2000);
}

TEST(GeoPositionInfoSource, MetaObjectDeclaresTheThreeSignals)
{
    StubSource source;
    const ZMetaObject *meta = source.metaObject();
    EXPECT_STREQ(meta->className(), "ZGeoPositionInfoSource");
    EXPECT_EQ(meta->superClass(), &ZObject::staticMetaObject());

    struct Expected
    {
        const char *name;
        // The name is compared as text, so it must be spelled as the class declares it, with the
        // scope in "ZGeoPositionInfoSource::Error".
        const char *type; // nullptr: no parameter
    };
    for (const Expected &e :
         {Expected{"positionUpdated", "ZGeoPositionInfo"}, Expected{"updateTimeout", nullptr},
          Expected{"error", "ZGeoPositionInfoSource::Error"}}) {
        const int index = meta->indexOfMethod(e.name);
        ASSERT_GE(index, 0) << e.name;
        const ZMetaMethod method = meta->method(index);
        EXPECT_EQ(method.kind(), ZMetaMethod::Signal) << e.name;
        // Asserted, because parameter 0 is read next for the signals that have one.
        ASSERT_EQ(method.parameterCount(), e.type ? 1 : 0) << e.name;
        if (e.type) {
            EXPECT_STREQ(method.parameterType(0), e.type);
            // A queued call by name has to copy its argument, and for that the type must be known
            // to the meta type system.
            EXPECT_NE(method.parameterTypeId(0), ZMetaType::UnknownType) << e.name;
        }
    }
    EXPECT_NE(zobject_cast<ZGeoPositionInfoSource>(&source), nullptr);
}

TEST(GeoPositionInfoSource, QueuedSignalsByNameDeliverCopiesFromTheLoop)
{
    StubSource source;
    std::optional<ZGeoPositionInfo> received;
    std::optional<ZGeoPositionInfoSource::Error> error;
    ZObject::connect(&source, &ZGeoPositionInfoSource::positionUpdated, &source,
                     [&](const ZGeoPositionInfo &info) { received = info; });
    ZObject::connect(&source, &ZGeoPositionInfoSource::error, &source,
                     [&](ZGeoPositionInfoSource::Error code) { error = code; });

    ZGeoPositionInfo position(ZGeoCoordinate(52.5, 13.4, 30.0),
                              ZDateTime::fromMSecsSinceEpoch(1766266878000, Zu::UTC));
    position.setAttribute(ZGeoPositionInfo::GroundSpeed, 2.0);
    ZGeoPositionInfoSource::Error code = ZGeoPositionInfoSource::AccessError;
    // The result says that the signal was found and the call queued, not that it has been
    // delivered.
    ASSERT_TRUE(ZMetaObject::invokeMethod(&source, "positionUpdated", Zu::QueuedConnection,
                                          Z_ARG(ZGeoPositionInfo, position)));
    ASSERT_TRUE(ZMetaObject::invokeMethod(&source, "error", Zu::QueuedConnection,
                                          Z_ARG(ZGeoPositionInfoSource::Error, code)));
    const ZGeoPositionInfo sent = position;
    position = ZGeoPositionInfo(); // the queued call holds its own copy
    // The handlers run from the event loop, so nothing may have arrived before processUntil() runs
    // it.
    EXPECT_FALSE(received.has_value());

    ASSERT_TRUE(processUntil([&] { return received.has_value() && error.has_value(); }));
    // `position` was cleared in the meantime, so the comparison needs the copy in `sent`.
    EXPECT_EQ(*received, sent);
    EXPECT_EQ(*error, ZGeoPositionInfoSource::AccessError);
}

TEST(GeoPositionInfoSource, SettersStoreValuesAsGiven)
{
    StubSource source;
    EXPECT_EQ(source.updateInterval(), 0);
    EXPECT_EQ(source.preferredPositioningMethods(), ZGeoPositionInfoSource::AllPositioningMethods);
    // The base class keeps even a negative interval and does not raise it to minimumInterval(),
    // which is 0 here.
    source.setUpdateInterval(-5);
    EXPECT_EQ(source.updateInterval(), -5);
    source.setUpdateInterval(10);
    EXPECT_EQ(source.updateInterval(), 10);
    // An arbitrary bit pattern must come back whole, which shows that the setter masks nothing
    // out.
    source.setPreferredPositioningMethods(0x12345678u);
    EXPECT_EQ(source.preferredPositioningMethods(), 0x12345678u);
    EXPECT_TRUE(source.sourceName().isEmpty());
}

} // namespace
