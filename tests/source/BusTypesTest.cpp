// Value types of the GeoClue2 proxies; no bus needed.
#include <bus/ReplyObjectPath.h>
#include <bus/Timestamp.h>

#include <zu/core/ZMetaType.h>
#include <zu/core/ZVariant.h>
#include <zu/dbus/ZDBusArgument.h>
#include <zu/dbus/ZDBusMetaType.h>

#include <gtest/gtest.h>

TEST(BusTypes, TimestampRoundTripsAsAStructureOfTwoUint64)
{
    EXPECT_EQ(Timestamp(), (Timestamp{0, 0}));
    registerTimestampMarshallOperators();
    ZDBusArgument argument;
    argument << Timestamp{5, 7};
    EXPECT_EQ(argument.signature(), "(tt)");
    EXPECT_EQ(ZDBusMetaType::typeToSignature(ZMetaTypeId<Timestamp>::id()), "(tt)");

    Timestamp back;
    argument >> back;
    EXPECT_FALSE(argument.hasError());
    EXPECT_EQ(back, (Timestamp{5, 7}));

    uint64_t seconds = 0;
    uint64_t microseconds = 0;
    const ZDBusArgument copy = [] {
        ZDBusArgument a;
        a << Timestamp{5, 7};
        return a;
    }();
    copy.beginStructure();
    copy >> seconds >> microseconds;
    copy.endStructure();
    EXPECT_EQ(seconds, 5u);
    EXPECT_EQ(microseconds, 7u);

    // Through the binding's marshalling by type id.
    ZDBusArgument byId;
    const Timestamp value{1700000000, 250000};
    ASSERT_TRUE(ZDBusMetaType::marshall(byId, ZMetaTypeId<Timestamp>::id(), &value));
    Timestamp read;
    ASSERT_TRUE(ZDBusMetaType::demarshall(byId, ZMetaTypeId<Timestamp>::id(), &read));
    EXPECT_EQ(read, value);
}

TEST(BusTypes, TypeIdsAreRegisteredOnceByName)
{
    EXPECT_EQ(ZMetaType::type("Timestamp"), ZMetaType::UnknownType);
    const int timestamp = ZMetaTypeId<Timestamp>::id();
    EXPECT_GE(timestamp, ZMetaType::User);
    EXPECT_EQ(ZMetaTypeId<Timestamp>::id(), timestamp);
    EXPECT_EQ(ZMetaType::type("Timestamp"), timestamp);
    EXPECT_EQ(ZMetaType::registerType<Timestamp>("Timestamp"), timestamp);

    // The construct operation makes the default value, or a copy.
    const ZVariant empty(timestamp, nullptr);
    EXPECT_EQ(empty.value<Timestamp>(), Timestamp());
    const Timestamp stamp{3, 4};
    EXPECT_EQ(ZVariant::fromValue(stamp).value<Timestamp>(), stamp);
    EXPECT_EQ(ZVariant(123).value<Timestamp>(), Timestamp()); // does not convert
}

TEST(BusTypes, ReplyObjectPathFromEveryForm)
{
    const ZDBusObjectPath path("/org/freedesktop/GeoClue2/Client/1");
    ZDBusArgument raw;
    raw << path;
    const ZVariant asArgument(ZMetaTypeId<ZDBusArgument>::id(), &raw);
    EXPECT_EQ(objectPathFromReplyArgument(asArgument), path);
    EXPECT_EQ(objectPathFromReplyArgument(asArgument), path); // the reply is not consumed
    EXPECT_EQ(objectPathFromReplyArgument(ZVariant::fromValue(path)), path);
    EXPECT_EQ(objectPathFromReplyArgument(ZVariant(42)), ZDBusObjectPath());
    EXPECT_EQ(objectPathFromReplyArgument(ZVariant()), ZDBusObjectPath());
}
