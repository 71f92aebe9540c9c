/*
 * Tests the run-time class description that Probe declares in its static meta-object. Casts and
 * inheritance checks follow the chain from Probe to ZObject. Members are looked up by name to get
 * an absolute index, and metacall() takes that index to read, write or invoke. Properties are also
 * used by name through setProperty() and property(), which end in the accessors given in Probe's
 * table.
 */
#include "Probe.h"

#include <zu/core/ZTimer.h>

#include <gtest/gtest.h>

TEST(MetaObject, CastsByClassName)
{
    Probe probe;
    ZObject *object = &probe;
    EXPECT_EQ(zobject_cast<Probe>(object), &probe);
    EXPECT_EQ(zobject_cast<ZObject>(object), object);
    EXPECT_EQ(zobject_cast<ZTimer>(object), nullptr);
    // Unknown and null names are both answered with null, so callers need not check the name
    // first.
    EXPECT_EQ(object->metacast("Unknown"), nullptr);
    EXPECT_EQ(object->metacast(nullptr), nullptr);

    ZObject plain;
    EXPECT_EQ(plain.metacast("ZObject"), &plain);
    // The object's real class decides, so a plain ZObject does not pass for a class derived from
    // it.
    EXPECT_EQ(plain.metacast("Probe"), nullptr);
    EXPECT_EQ(plain.metacast(nullptr), nullptr);
    // A null object gives a null result, so a cast can be applied before the null check.
    EXPECT_EQ(zobject_cast<Probe>(static_cast<ZObject *>(nullptr)), nullptr);
}

TEST(MetaObject, DescribesTheClassChain)
{
    const ZMetaObject &mo = Probe::staticMetaObject();
    EXPECT_STREQ(mo.className(), "Probe");
    EXPECT_EQ(mo.superClass(), &ZObject::staticMetaObject());
    EXPECT_TRUE(mo.inherits(&ZObject::staticMetaObject()));
    EXPECT_FALSE(ZObject::staticMetaObject().inherits(&mo));
    Probe probe;
    EXPECT_TRUE(probe.inherits("ZObject"));
    EXPECT_FALSE(probe.inherits("ZTimer"));

    // Absolute indices count the super class's members first.
    const int ownMethods = 5;
    EXPECT_EQ(mo.methodOffset(), ZObject::staticMetaObject().methodCount());
    // Signals count as methods. With an offset of m, valueChanged is m, labelled m+1, record m+2,
    // recordLabel m+3 and ping m+4, so the count is m+5 and that index is the first invalid one. A
    // member added to Probe's table means changing ownMethods.
    EXPECT_EQ(mo.methodCount(), mo.methodOffset() + ownMethods);
    EXPECT_EQ(mo.indexOfMethod("destroyed"), 0);
    EXPECT_EQ(mo.indexOfMethod("valueChanged"), mo.methodOffset());
    EXPECT_EQ(mo.method(mo.indexOfMethod("ping")).name(), std::string("ping"));
    EXPECT_FALSE(mo.method(mo.methodCount()).isValid());
    EXPECT_EQ(mo.indexOfMethod("nothing"), -1);

    const ZMetaProperty value = mo.propertyByName("value");
    ASSERT_TRUE(value.isValid());
    EXPECT_STREQ(value.typeName(), "int");
    EXPECT_EQ(value.typeId(), ZMetaType::Int);
    EXPECT_TRUE(value.isWritable());
    // Holds because "value" is the first property in Probe's own table.
    EXPECT_EQ(value.propertyIndex(), mo.propertyOffset());
    EXPECT_FALSE(mo.propertyByName("pings").isWritable());
    EXPECT_STREQ(mo.propertyByName("objectName").typeName(), "ZString");
}

TEST(MetaObject, PropertiesGoThroughTheDeclaredReaderAndWriter)
{
    Probe probe;
    std::vector<int> changes;
    ZObject::connect(&probe, &Probe::valueChanged, &probe, [&](int v) { changes.push_back(v); });

    // Runs the writer in Probe's table, which calls setValue() and so emits valueChanged.
    EXPECT_TRUE(probe.setProperty("value", ZVariant(int32_t{12})));
    EXPECT_EQ(probe.value(), 12);
    EXPECT_EQ(changes, std::vector<int>{12});
    EXPECT_EQ(probe.property("value").toInt(), 12);

    // The writer cannot turn "text" into an int, so it returns false and the value stays 12, as
    // checked below.
    EXPECT_FALSE(probe.setProperty("value", ZVariant("text")));     // the writer refuses
    EXPECT_FALSE(probe.setProperty("pings", ZVariant(int32_t{1}))); // read-only
    EXPECT_FALSE(probe.setProperty("unknown", ZVariant(int32_t{1})));
    EXPECT_FALSE(probe.property("unknown").isValid());
    EXPECT_EQ(probe.value(), 12);

    // objectName belongs to ZObject, so the lookup by name has to reach the super class's
    // properties as well.
    EXPECT_TRUE(probe.setProperty("objectName", ZVariant(ZString("probe"))));
    EXPECT_EQ(probe.objectName(), ZString("probe"));
    EXPECT_EQ(probe.property("objectName").toString(), ZString("probe"));
}

TEST(MetaObject, MetacallReadsWritesAndInvokesByIndex)
{
    Probe probe;
    const ZMetaObject *mo = probe.metaObject();
    ZVariant newValue(int32_t{3});
    bool ok = false;
    // For a write, slot 0 points to the new value and slot 1 to a flag for the writer's answer.
    // The return value 0 says only that the index was handled.
    void *writeArgs[] = {&newValue, &ok};
    EXPECT_EQ(probe.metacall(ZMetaObject::WriteProperty, mo->indexOfProperty("value"), writeArgs),
              0);
    EXPECT_TRUE(ok);

    ZVariant read;
    // For a read, slot 0 points to the variant that receives the value.
    void *readArgs[] = {&read};
    EXPECT_EQ(probe.metacall(ZMetaObject::ReadProperty, mo->indexOfProperty("value"), readArgs), 0);
    EXPECT_EQ(read.toInt(), 3);

    int argument = 8;
    // For a method call, slot 0 is already the first argument, with no slot kept for a return
    // value.
    void *callArgs[] = {&argument};
    EXPECT_EQ(probe.metacall(ZMetaObject::InvokeMetaMethod, mo->indexOfMethod("record"), callArgs),
              0);
    EXPECT_EQ(probe.received, std::vector<int>{8});

    // Indices outside the table, one past the end or negative, are refused with -1.
    EXPECT_EQ(probe.metacall(ZMetaObject::InvokeMetaMethod, mo->methodCount(), callArgs), -1);
    EXPECT_EQ(probe.metacall(ZMetaObject::ReadProperty, -1, readArgs), -1);
}
