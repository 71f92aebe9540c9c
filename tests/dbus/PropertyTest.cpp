// Synchronous property reads and writes, converted to the declared types.
#include "BusFixture.h"
#include "TestInterface.h"
#include "TestTimestamp.h"

#include <zu/dbus/ZDBusMetaType.h>

#include <iterator>
#include <span>
#include <string>
#include <vector>

using DBusPropertyTest = BusFixture;

TEST_F(DBusPropertyTest, ReadsConvertToTheDeclaredType)
{
    zDBusRegisterMetaType<TestTimestamp>();
    TestInterface proxy(serviceName, TestService::ObjectPath, bus);
    ASSERT_TRUE(proxy.isValid()) << proxy.lastError().message().c_str();

    const ZVariant count = proxy.property("Count"); // served as int32, declared uint
    EXPECT_EQ(count.typeId(), static_cast<int>(ZMetaType::UInt));
    EXPECT_EQ(count.toUInt(), 42U);

    const ZVariant stamp = proxy.property("Stamp"); // (tt) through the registered operators
    ASSERT_EQ(stamp.typeId(), ZMetaTypeId<TestTimestamp>::id());
    EXPECT_EQ(stamp.value<TestTimestamp>().seconds, 5U);
    EXPECT_EQ(stamp.value<TestTimestamp>().microseconds, 7U);

    const ZVariant location = proxy.property("Location");
    ASSERT_EQ(location.typeId(), ZMetaTypeId<ZDBusObjectPath>::id());
    EXPECT_EQ(location.value<ZDBusObjectPath>().path(), ZString("/io/zuframework/Test/Location/1"));
}

TEST_F(DBusPropertyTest, FailedReadsGiveAnInvalidVariant)
{
    TestInterface proxy(serviceName, TestService::ObjectPath, bus);
    struct Case
    {
        const char *property;
        const char *why;
    };
    const Case cases[] = {
        {"Label", "a string served for a declared double"},
        {"Missing", "a property the service does not have"},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(proxy.property(c.property).isValid()) << c.why;
        EXPECT_TRUE(proxy.lastError().isValid()) << c.why;
    }
    EXPECT_FALSE(proxy.internalPropGet("Count", ZMetaTypeId<ZDBusObjectPath>::id()).isValid());
}

// Reads sent at once give, name by name, what reads one by one give: the
// value in its declared type, or no value and the reason at its index.
TEST_F(DBusPropertyTest, ReadsSentAtOnceGiveWhatSingleReadsGive)
{
    zDBusRegisterMetaType<TestTimestamp>();
    TestInterface proxy(serviceName, TestService::ObjectPath, bus);
    const char *const names[] = {"Count", "Undeclared", "Label", "Stamp", "Missing", "Location"};
    std::vector<ZDBusError> errors;
    const std::vector<ZVariant> values = proxy.internalPropGetAll(names, &errors);
    ASSERT_EQ(values.size(), std::size(names));
    ASSERT_EQ(errors.size(), std::size(names));
    // The proxy's last error is the last failure, as after single reads.
    EXPECT_EQ(proxy.lastError().name(), errors[4].name());
    for (std::size_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(names[i]);
        const ZVariant single = proxy.property(names[i]);
        EXPECT_EQ(values[i].isValid(), single.isValid());
        EXPECT_EQ(values[i].typeId(), single.typeId());
        if (single.isValid() && single.typeId() < ZMetaType::User) {
            EXPECT_EQ(values[i], single);
        }
        EXPECT_EQ(errors[i].isValid(), !values[i].isValid());
    }
    EXPECT_EQ(values[3].value<TestTimestamp>().seconds, 5U);
    EXPECT_EQ(values[3].value<TestTimestamp>().microseconds, 7U);
    EXPECT_EQ(values[5].value<ZDBusObjectPath>().path(),
              ZString("/io/zuframework/Test/Location/1"));

    // By meta-object index into the caller's storage: the same answers (the
    // undeclared name has no index, -1).
    int indices[std::size(names)];
    for (std::size_t i = 0; i < std::size(names); ++i)
        indices[i] = proxy.metaObject()->indexOfProperty(names[i]);
    ZVariant byIndex[std::size(names)];
    ZDBusError byIndexErrors[std::size(names)];
    for (ZVariant &stale : byIndex) // storage that held values before
        stale = ZVariant(int32_t{-1});
    proxy.internalPropGetAll(indices, byIndex, byIndexErrors);
    for (std::size_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(byIndex[i].typeId(), values[i].typeId());
        if (values[i].isValid() && values[i].typeId() < ZMetaType::User) {
            EXPECT_EQ(byIndex[i], values[i]);
        }
        EXPECT_EQ(byIndexErrors[i].name(), errors[i].name());
    }
    EXPECT_EQ(byIndex[3].value<TestTimestamp>().seconds, 5U);
    EXPECT_EQ(byIndex[5].value<ZDBusObjectPath>().path(),
              ZString("/io/zuframework/Test/Location/1"));
}

// Plain reads of several objects in one wait give, object by object and
// property by property, what a proxy of that object reads alone: the number,
// the pair, or no value with the same error; the last failure is the proxy's.
TEST_F(DBusPropertyTest, PlainReadsOfSeveralObjectsGiveWhatSingleReadsGive)
{
    using Form = ZDBusAbstractInterface::PlainForm;
    zDBusRegisterMetaType<TestTimestamp>();
    TestInterface proxy(serviceName, TestService::ObjectPath, bus);
    const ZMetaObject *meta = proxy.metaObject();
    const ZDBusAbstractInterface::PlainProperty plan[] = {
        {meta->indexOfProperty("Count"), Form::Number}, // int32 served, declared uint
        {meta->indexOfProperty("Stamp"), Form::Pair},
        {meta->indexOfProperty("Label"), Form::Number}, // a string: no number
        {meta->indexOfProperty("Missing"), Form::Number},
        {-1, Form::Number},
    };
    // The service's object, one it does not have, and a path no call can name.
    const ZString paths[] = {ZString(TestService::ObjectPath), ZString("/io/zuframework/None"),
                             ZString("no path")};
    std::vector<ZDBusAbstractInterface::PlainValue> answers(std::size(paths) * std::size(plan));
    answers[0].failure = ZDBusError("stale", "from before"); // storage used before
    proxy.readPlainProperties(paths, plan, answers);

    ASSERT_FALSE(answers[0].failure);
    EXPECT_EQ(answers[0].number, 42.0);
    ASSERT_FALSE(answers[1].failure);
    EXPECT_EQ(answers[1].first, 5U);
    EXPECT_EQ(answers[1].second, 7U);
    for (std::size_t p = 0; p < std::size(paths); ++p) {
        TestInterface single(serviceName, paths[p], bus);
        for (std::size_t i = 0; i < std::size(plan); ++i) {
            const ZDBusAbstractInterface::PlainValue &answer = answers[p * std::size(plan) + i];
            SCOPED_TRACE(paths[p].toStdString() + " " + std::to_string(i));
            if (plan[i].index < 0) {
                ASSERT_TRUE(answer.failure);
                EXPECT_EQ(answer.failure->name(),
                          ZString("org.freedesktop.DBus.Error.InvalidArgs"));
                continue;
            }
            const ZMetaProperty property = meta->property(plan[i].index);
            const ZVariant value = single.internalPropGet(property.name(), property.typeId());
            ASSERT_EQ(answer.failure.has_value(), !value.isValid());
            if (p == 0 && !value.isValid()) {
                // An error of the peer or of the conversion, as the single read has it.
                EXPECT_EQ(answer.failure->name(), single.lastError().name());
                EXPECT_EQ(answer.failure->message(), single.lastError().message());
            } else if (p > 0) {
                EXPECT_TRUE(answer.failure->isValid());
            }
        }
    }
    EXPECT_EQ(proxy.lastError().name(), answers.back().failure->name());

    // Answers beyond the storage given are not read.
    ZDBusAbstractInterface::PlainValue two[2];
    proxy.readPlainProperties(paths, plan, two);
    EXPECT_EQ(two[0].number, 42.0);
    EXPECT_EQ(two[1].first, 5U);
}

// A proxy that reads plan after plan (the same again, one in another order,
// one with an entry that is not read straight) gives for each what a new
// proxy reading it first gives: nothing of an earlier plan is taken for it.
TEST_F(DBusPropertyTest, PlainReadsFollowEachPlanAsItComes)
{
    using Form = ZDBusAbstractInterface::PlainForm;
    using Plan = std::vector<ZDBusAbstractInterface::PlainProperty>;
    zDBusRegisterMetaType<TestTimestamp>();
    TestInterface proxy(serviceName, TestService::ObjectPath, bus);
    const ZMetaObject *meta = proxy.metaObject();
    const int stamp = meta->indexOfProperty("Stamp");
    const int label = meta->indexOfProperty("Label"); // declared double, served as text
    const int count = meta->indexOfProperty("Count"); // declared uint
    const Plan straight = {{stamp, Form::Pair}, {label, Form::Number}};
    const Plan swapped = {{label, Form::Number}, {stamp, Form::Pair}};
    const Plan converted = {{count, Form::Number}, {stamp, Form::Pair}};
    const ZString path(TestService::ObjectPath);
    const Plan *order[] = {&straight, &swapped, &straight, &converted, &straight, &swapped};
    for (std::size_t n = 0; n < std::size(order); ++n) {
        const Plan &plan = *order[n];
        std::vector<ZDBusAbstractInterface::PlainValue> answers(plan.size());
        std::vector<ZDBusAbstractInterface::PlainValue> first(plan.size());
        proxy.readPlainProperties(std::span(&path, 1), plan, answers);
        TestInterface fresh(serviceName, TestService::ObjectPath, bus);
        fresh.readPlainProperties(std::span(&path, 1), plan, first);
        for (std::size_t i = 0; i < plan.size(); ++i) {
            SCOPED_TRACE(std::to_string(n) + " " + std::to_string(i));
            ASSERT_EQ(answers[i].failure.has_value(), first[i].failure.has_value());
            if (first[i].failure) {
                EXPECT_EQ(answers[i].failure->name(), first[i].failure->name());
                EXPECT_EQ(answers[i].failure->message(), first[i].failure->message());
            }
            EXPECT_EQ(answers[i].number, first[i].number);
            EXPECT_EQ(answers[i].first, first[i].first);
            EXPECT_EQ(answers[i].second, first[i].second);
        }
        // A failure is the proxy's last error (an earlier one stays otherwise).
        if (fresh.lastError().isValid()) {
            EXPECT_EQ(proxy.lastError().name(), fresh.lastError().name());
        }
    }
}

TEST_F(DBusPropertyTest, WritesConvertToTheDeclaredType)
{
    TestInterface proxy(serviceName, TestService::ObjectPath, bus);
    // An int32 written to a uint property goes out with the signature u (the
    // service rejects anything else).
    ASSERT_TRUE(proxy.setProperty("Level", ZVariant(int32_t{8})))
        << proxy.lastError().message().c_str();
    EXPECT_EQ(service.level.load(), 8U);
    EXPECT_EQ(proxy.property("Level").toUInt(), 8U);

    EXPECT_FALSE(proxy.setProperty("Level", ZVariant("eight")));
    EXPECT_FALSE(proxy.setProperty("Level", ZVariant(int32_t{-1})));
    EXPECT_EQ(service.level.load(), 8U);
}

TEST_F(DBusPropertyTest, ProxyWithoutOwnerOrWithBadPathIsInvalid)
{
    const ZString nobody = serviceName + ".Nobody";
    TestInterface absent(nobody, TestService::ObjectPath, bus);
    EXPECT_FALSE(absent.isValid());
    EXPECT_EQ(absent.lastError().name(), ZString("org.freedesktop.DBus.Error.ServiceUnknown"));
    EXPECT_NE(absent.lastError().message().toStdString().find(nobody.toStdString()),
              std::string::npos);
    EXPECT_FALSE(absent.property("Count").isValid());

    TestInterface badPath(serviceName, "not/a/path", bus);
    EXPECT_FALSE(badPath.isValid());
    EXPECT_EQ(badPath.lastError().name(), ZString("org.freedesktop.DBus.Error.InvalidArgs"));
    EXPECT_TRUE(badPath.asyncCallWithArgumentList("Echo", {ZVariant("x")}).isError());
}

// A proxy pointed at another path is what a new proxy for that path would be,
// and cannot be re-pointed while one of its bus signals is connected.
TEST_F(DBusPropertyTest, ProxyPointedElsewhereIsANewProxyForThatPath)
{
    TestInterface proxy(serviceName, TestService::ObjectPath, bus);
    ASSERT_TRUE(proxy.setPath("not/a/path"));
    TestInterface badPath(serviceName, "not/a/path", bus);
    EXPECT_FALSE(proxy.isValid());
    EXPECT_EQ(proxy.lastError().name(), badPath.lastError().name());
    EXPECT_EQ(proxy.lastError().message(), badPath.lastError().message());
    EXPECT_FALSE(proxy.property("Count").isValid());

    ASSERT_TRUE(proxy.setPath(TestService::ObjectPath));
    EXPECT_TRUE(proxy.isValid());
    EXPECT_FALSE(proxy.lastError().isValid());
    EXPECT_EQ(proxy.path(), ZString(TestService::ObjectPath));
    EXPECT_EQ(proxy.property("Count").toUInt(), 42U);

    ZObject receiver;
    ZObject::connect(&proxy, &TestInterface::Ping, &receiver,
                     [](const ZString &, const ZDBusObjectPath &) {});
    EXPECT_FALSE(proxy.setPath("/io/zuframework/Test/Other"));
    EXPECT_EQ(proxy.path(), ZString(TestService::ObjectPath));
}
