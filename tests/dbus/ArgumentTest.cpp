// The marshalling stream and the registry of bus value types, without a bus.
#include "TestTimestamp.h"

#include <gtest/gtest.h>
#include <zu/dbus/ZDBusArgument.h>
#include <zu/dbus/ZDBusMetaType.h>

TEST(DBusArgumentTest, RegisteredStructRoundTripsWithItsSignature)
{
    const int id = zDBusRegisterMetaType<TestTimestamp>();
    EXPECT_EQ(zDBusRegisterMetaType<TestTimestamp>(), id); // repeat registration is harmless
    // The signature follows from the type's write operator: a structure of two uint64 values, each
    // t.
    EXPECT_EQ(ZDBusMetaType::typeToSignature(id), "(tt)");

    ZDBusArgument stream;
    const TestTimestamp written{5, 7};
    // The value is passed as an untyped pointer, so it must point to the type that the id names.
    ASSERT_TRUE(ZDBusMetaType::marshall(stream, id, &written));
    EXPECT_EQ(stream.signature(), "(tt)");

    TestTimestamp read;
    ASSERT_TRUE(ZDBusMetaType::demarshall(stream, id, &read));
    EXPECT_EQ(read.seconds, 5U);
    EXPECT_EQ(read.microseconds, 7U);
    EXPECT_TRUE(stream.atEnd());
}

TEST(DBusArgumentTest, WrongReadSetsErrorAndYieldsZero)
{
    ZDBusArgument stream;
    stream << uint64_t{9} << ZString("text");
    // Names just the next value: "t", not the whole "ts".
    EXPECT_EQ(stream.currentSignature(), "t");

    // Taken before the failing read, so it starts at the first value and without an error.
    const ZDBusArgument copy = stream; // reads on its own cursor
    // Starts non-zero so that the zero written by the failed read can be seen.
    int32_t wrong = 1;
    stream >> wrong;
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(stream.hasError());

    uint64_t number = 0;
    ZString text;
    copy >> number >> text;
    EXPECT_FALSE(copy.hasError());
    EXPECT_EQ(number, 9U);
    EXPECT_EQ(text, ZString("text"));
    EXPECT_TRUE(copy.atEnd());
}

TEST(DBusArgumentTest, ArraysAndVariantsKeepTheirShape)
{
    ZDBusArgument stream;
    stream.beginArray("o");
    stream << ZDBusObjectPath("/a") << ZDBusObjectPath("/b");
    stream.endArray();
    stream.appendVariant(ZVariant(uint32_t{8}));
    stream.beginArray("s").endArray(); // an empty array keeps its element type
    // Reads as ao, v and as: array of object paths, variant, array of strings.
    EXPECT_EQ(stream.signature(), "aovas");
    EXPECT_FALSE(stream.hasError());

    const ZDBusArgument &in = stream; // reading goes through the const members
    std::vector<ZString> paths;
    in.beginArray();
    // Inside an array, atEnd() refers to that array. The variant and the string array still
    // follow, yet the loop stops after "/b".
    while (!in.atEnd()) {
        ZDBusObjectPath path;
        in >> path;
        paths.push_back(path.path());
    }
    // Leaves the array, so that the next read finds the variant.
    in.endArray();
    ZVariant inner;
    in.readVariant(inner);
    EXPECT_EQ(paths, (std::vector<ZString>{"/a", "/b"}));
    EXPECT_EQ(inner.typeId(), static_cast<int>(ZMetaType::UInt));
    EXPECT_EQ(inner.toUInt(), 8U);
    // Still unread, and its element type is known although it has no elements.
    EXPECT_EQ(in.currentSignature(), "as");
    EXPECT_FALSE(in.hasError());
}

TEST(DBusArgumentTest, MismatchedArrayElementIsAnError)
{
    ZDBusArgument stream;
    // The array is declared to hold u, so a string does not belong in it, and the stream records
    // the error.
    stream.beginArray("u");
    stream << ZString("not a number");
    stream.endArray();
    EXPECT_TRUE(stream.hasError());
}
