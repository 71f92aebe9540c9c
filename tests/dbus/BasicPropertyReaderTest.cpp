// Property replies holding one basic value, or a structure of basic values for
// a registered type, read straight from the message, give what the value-tree
// path gives, for every declared type; anything else is left unread for the
// value-tree path.
#include "TestTimestamp.h"
#include "ZDBusBasicPropertyReader.h"
#include "ZDBusHandle.h"
#include "ZDBusMessageCodec.h"
#include "ZDBusPropertyReply.h"
#include "ZDBusStructPropertyReader.h"
#include "ZDBusVariantCodec.h"

#include <gtest/gtest.h>
#include <zu/dbus/ZDBusMetaType.h>
#include <zu/dbus/ZDBusObjectPath.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// (tt) types whose demarshall operators ask for more than a structure's
// members in order: the one checks the signature first, the other reads from
// a copy. The struct reader must still give what the value tree gives.
struct CheckingTimestamp
{
    uint64_t seconds = 0;
    uint64_t microseconds = 0;
};
struct CopyingTimestamp
{
    uint64_t seconds = 0;
    uint64_t microseconds = 0;
};
Z_DECLARE_METATYPE(CheckingTimestamp)
Z_DECLARE_METATYPE(CopyingTimestamp)

ZDBusArgument &operator<<(ZDBusArgument &a, const CheckingTimestamp &t)
{
    a.beginStructure();
    a << t.seconds << t.microseconds;
    return a.endStructure();
}
const ZDBusArgument &operator>>(const ZDBusArgument &a, CheckingTimestamp &t)
{
    // On another signature the argument is not advanced and `t` keeps its zeros. A reader that
    // hands its data to this operator therefore has to answer `currentSignature` with "(tt)"
    // before anything is read, or the members are lost without an error.
    if (a.currentSignature() != "(tt)")
        return a;
    a.beginStructure();
    a >> t.seconds >> t.microseconds;
    return a.endStructure();
}
ZDBusArgument &operator<<(ZDBusArgument &a, const CopyingTimestamp &t)
{
    a.beginStructure();
    a << t.seconds << t.microseconds;
    return a.endStructure();
}
const ZDBusArgument &operator>>(const ZDBusArgument &a, CopyingTimestamp &t)
{
    // The copy is read to its end before the original is touched. Both reads fill the same `t`, so
    // the final members are those of the original, which must still stand before the structure
    // when its own `beginStructure` comes.
    const ZDBusArgument copy = a;
    copy.beginStructure();
    copy >> t.seconds >> t.microseconds;
    copy.endStructure();
    // The original has not moved on: the tree's copies read independently.
    a.beginStructure();
    a >> t.seconds >> t.microseconds;
    return a.endStructure();
}

namespace {

struct Reply
{
    // This is a label for failure messages, but also a key: the tests look for the prefix "(tt)"
    // and for the exact text "v then s", so renaming a case can change what is expected of it.
    std::string what;
    // Returns what sd-bus returns, negative on failure, which `sealReply` checks.
    std::function<int(sd_bus_message *)> append;
    bool basicVariant; // starts with a variant holding b, y, n, q, i, u, x, t, d, s or o
};

// The reply as ZDBusAbstractInterface reads it through the value tree.
ZVariant throughValueTree(sd_bus_message *reply, int typeId)
{
    // Reading starts where the message stands, so callers rewind first, except where they want to
    // see that a reader has not moved it.
    std::vector<ZDBusValue> values;
    // Only a reply of exactly one value is converted. "v then s" yields two values and "nothing"
    // yields none, and both end in the invalid variant below, just as a failed read or conversion
    // does.
    if (ZDBusMessageCodec::read(reply, values) >= 0 && values.size() == 1)
        return ZDBusVariantCodec::toType(values.front(), typeId).valueOr({});
    return {};
}

// One template serves the three time stamp types, since it needs only their two member names.
template <class Stamp>::testing::AssertionResult sameStamp(const Stamp &x, const Stamp &y)
{
    if (x.seconds == y.seconds && x.microseconds == y.microseconds)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "time stamps differ";
}

::testing::AssertionResult sameValue(const ZVariant &a, const ZVariant &b)
{
    // With differing types ruled out first, the branches below need to look at the type of `a`
    // alone, and a number that came back in another numeric type is a failure even if its value is
    // equal.
    if (a.typeId() != b.typeId())
        return ::testing::AssertionFailure() << "type " << a.typeId() << " vs " << b.typeId();
    if (a.typeId() == ZMetaTypeId<ZDBusObjectPath>::id()) {
        if (a.value<ZDBusObjectPath>() == b.value<ZDBusObjectPath>())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "object paths differ";
    }
    if (a.typeId() == ZMetaTypeId<ZDBusArgument>::id()) {
        // Two arguments count as the same here when their signatures match; their contents are not
        // compared.
        if (a.value<ZDBusArgument>().signature() == b.value<ZDBusArgument>().signature())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "argument signatures differ";
    }
    if (a.typeId() == ZMetaTypeId<TestTimestamp>::id())
        return sameStamp(a.value<TestTimestamp>(), b.value<TestTimestamp>());
    if (a.typeId() == ZMetaTypeId<CheckingTimestamp>::id())
        return sameStamp(a.value<CheckingTimestamp>(), b.value<CheckingTimestamp>());
    if (a.typeId() == ZMetaTypeId<CopyingTimestamp>::id())
        return sameStamp(a.value<CopyingTimestamp>(), b.value<CopyingTimestamp>());
    // NaN is not equal to itself, so without this case "d nan" read as a double would fail
    // although both paths agree.
    if (a.typeId() == ZMetaType::Double && std::isnan(a.toDouble()) && std::isnan(b.toDouble()))
        return ::testing::AssertionSuccess();
    if (a == b)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "values differ: " << a.toString().toStdString()
                                         << " vs " << b.toString().toStdString();
}

std::vector<Reply> replies()
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    // The returned function runs after this call has ended, so it captures its arguments by copy.
    // sd-bus takes the size of each variadic argument from the signature: an `x` or `t` value must
    // be passed as a 64-bit integer, which is why those cases spell out the type, while `b`, `y`,
    // `n` and `q` are passed as int.
    auto v = [](auto... args) {
        return [=](sd_bus_message *m) { return sd_bus_message_append(m, "v", args...); };
    };
    // The values sit at the edges of conversions: 3e9 is above the largest int32 (2147483647) but
    // below the largest uint32 (4294967295), and some strings look like numbers or a truth value.
    // The last cases vary the shape of the reply instead: a variant within a variant, a value
    // outside any variant, a second value after the variant, and no value at all.
    return {
        {"b true", v("b", 1), true},
        {"b false", v("b", 0), true},
        {"y 0", v("y", 0), true},
        {"y 255", v("y", 255), true},
        {"n min", v("n", -32768), true},
        {"n max", v("n", 32767), true},
        {"q max", v("q", 65535), true},
        {"i min", v("i", std::numeric_limits<int32_t>::min()), true},
        {"i -1", v("i", int32_t{-1}), true},
        {"i 42", v("i", int32_t{42}), true},
        {"u 0", v("u", uint32_t{0}), true},
        {"u max", v("u", std::numeric_limits<uint32_t>::max()), true},
        {"x min", v("x", std::numeric_limits<int64_t>::min()), true},
        {"x -5", v("x", int64_t{-5}), true},
        {"t max", v("t", std::numeric_limits<uint64_t>::max()), true},
        {"t 7", v("t", uint64_t{7}), true},
        {"d 47.3769", v("d", 47.3769), true},
        {"d -0", v("d", -0.0), true},
        {"d 1e300", v("d", 1e300), true},
        {"d -1e300", v("d", -1e300), true},
        {"d nan", v("d", nan), true},
        {"d inf", v("d", inf), true},
        {"d 3e9", v("d", 3e9), true},
        {"d -1.5", v("d", -1.5), true},
        {"s empty", v("s", ""), true},
        {"s 12.5", v("s", "12.5"), true},
        {"s words", v("s", "not a number"), true},
        {"s true", v("s", "true"), true},
        {"s -3", v("s", "-3"), true},
        {"s path", v("s", "/io/zuframework/Test"), true},
        {"s utf-8", v("s", "Zürich"), true},
        {"o", v("o", "/io/zuframework/Test/Location/1"), true},
        {"g", v("g", "s"), false},
        {"(tt)", v("(tt)", uint64_t{5}, uint64_t{7}), false},
        {"(tt) max", v("(tt)", std::numeric_limits<uint64_t>::max(), uint64_t{0}), false},
        {"(ut)", v("(ut)", uint32_t{5}, uint64_t{7}), false},
        {"(ttt)", v("(ttt)", uint64_t{5}, uint64_t{7}, uint64_t{9}), false},
        {"(t)", v("(t)", uint64_t{5}), false},
        {"(tt) then s",
         [](sd_bus_message *m) {
             // The variant takes "(tt)", 5 and 7, and "more" becomes a second value of the reply,
             // so the value tree counts two values and gives none.
             return sd_bus_message_append(m, "vs", "(tt)", uint64_t{5}, uint64_t{7}, "more");
         },
         false},
        {"as", v("as", 2, "a", "b"), false},
        {"v in v", v("v", "d", 1.5), false},
        {"bare d", [](sd_bus_message *m) { return sd_bus_message_append(m, "d", 1.5); }, false},
        {"v then s",
         [](sd_bus_message *m) { return sd_bus_message_append(m, "vs", "d", 1.5, "more"); }, true},
        {"nothing", [](sd_bus_message *) { return 0; }, false},
    };
}

std::vector<int> declaredTypes()
{
    // The ids of the three time stamps come from registering them, so this call also makes their
    // operators known before a reader is asked for them. It is repeated for each reply, and the
    // expectations rely on getting the same ids that `ZMetaTypeId` gives.
    return {ZMetaType::UnknownType,
            ZMetaType::Bool,
            ZMetaType::Int,
            ZMetaType::UInt,
            ZMetaType::LongLong,
            ZMetaType::ULongLong,
            ZMetaType::Double,
            ZMetaType::String,
            ZMetaTypeId<ZDBusObjectPath>::id(),
            ZMetaTypeId<ZDBusArgument>::id(),
            zDBusRegisterMetaType<TestTimestamp>(),
            zDBusRegisterMetaType<CheckingTimestamp>(),
            zDBusRegisterMetaType<CopyingTimestamp>()};
}

bool isReadDirectly(int typeId)
{
    // The range covers the built-in types without UnknownType, which names no type to convert to.
    // The object path is named separately, so that it counts wherever its id lies.
    return (typeId != ZMetaType::UnknownType && typeId < ZMetaType::User) ||
           typeId == ZMetaTypeId<ZDBusObjectPath>::id();
}

} // namespace

// Both direct readers: the value they give, or a message left for the tree.
using DirectReader = std::optional<ZDBusResult<ZVariant>> (*)(sd_bus_message *, int);

// A reader's answer in the value tree's terms: no value for an error.
ZVariant valueOf(const ZDBusResult<ZVariant> &result)
{
    return result.ok() ? result.value() : ZVariant();
}

// A sealed message of `reply`'s values, to be read as a reply is.
void sealReply(sd_bus *bus, const Reply &reply, ZDBusMessageHandle &message)
{
    sd_bus_message *raw = nullptr;
    ASSERT_GE(sd_bus_message_new_signal(bus, &raw, "/io/zuframework/Test", "io.zuframework.Test",
                                        "Reply"),
              0);
    // The handle takes over the message before the next assertion can leave this function.
    message.reset(raw);
    ASSERT_GE(reply.append(message.get()), 0) << reply.what;
    // sd-bus lets a message be read only once it is sealed. The 1 is the message's serial number,
    // which sealing requires; the 0 is the timeout.
    ASSERT_GE(sd_bus_message_seal(message.get(), 1, 0), 0) << reply.what;
}

// Tries `read` on every reply as every declared type. `expectedHandled` says whether the reader
// should take the combination. What it takes must match the value tree, and what it declines must
// be left as if it had never been looked at.
void expectTreeResults(sd_bus *bus, DirectReader read, bool (*expectedHandled)(const Reply &, int))
{
    for (const Reply &reply : replies()) {
        ZDBusMessageHandle message;
        // A failed ASSERT leaves only `sealReply`, so this wrapper is needed to stop here too,
        // instead of reading a message that was not finished.
        ASSERT_NO_FATAL_FAILURE(sealReply(bus, reply, message));
        for (const int typeId : declaredTypes()) {
            const std::string what = reply.what + " as type " + std::to_string(typeId);
            // One message serves all the types, and the previous round has read from it. The 1
            // asks for a rewind to the start of the whole message, not just of the current
            // container.
            ASSERT_GE(sd_bus_message_rewind(message.get(), 1), 0) << what;
            const std::optional<ZDBusResult<ZVariant>> direct = read(message.get(), typeId);
            const bool handled = direct.has_value();
            // The branch below follows what the reader did, not what was expected, so a wrong
            // choice is reported and the values are still compared.
            EXPECT_EQ(handled, expectedHandled(reply, typeId)) << what;
            if (handled) {
                ASSERT_GE(sd_bus_message_rewind(message.get(), 1), 0) << what;
                EXPECT_TRUE(sameValue(valueOf(*direct), throughValueTree(message.get(), typeId)))
                    << what;
            } else {
                // There is deliberately no rewind before this read. Had a reader consumed "i 42"
                // before declining it, the tree would find no value left here but 42 after the
                // rewind, and the comparison would fail.
                const ZVariant unrewound = throughValueTree(message.get(), typeId);
                ASSERT_GE(sd_bus_message_rewind(message.get(), 1), 0) << what;
                EXPECT_TRUE(sameValue(unrewound, throughValueTree(message.get(), typeId))) << what;
            }
        }
    }
}

TEST(DBusBasicPropertyReaderTest, StructuresOfBasicValuesGiveWhatTheValueTreeGives)
{
    sd_bus *rawBus = nullptr;
    // The connection serves only to create messages; none is sent. Still, the test ends here if
    // the system bus cannot be opened.
    ASSERT_GE(sd_bus_open_system(&rawBus), 0);
    const ZDBusBusHandle bus(rawBus);
    expectTreeResults(bus.get(), &ZDBusStructPropertyReader::read,
                      [](const Reply &reply, int typeId) {
                          // Read here: a (tt) variant for the (tt) type, the extra value included
                          // (which then does not convert, as in the tree).
                          const bool timestamp = typeId == ZMetaTypeId<TestTimestamp>::id() ||
                                                 typeId == ZMetaTypeId<CheckingTimestamp>::id() ||
                                                 typeId == ZMetaTypeId<CopyingTimestamp>::id();
                          // The prefix matches "(tt)", "(tt) max" and "(tt) then s". It does not
                          // match "(ttt)", whose fourth character is a `t` and not the closing
                          // bracket, so that reply must be left to the tree.
                          return timestamp && reply.what.starts_with("(tt)");
                      });
}

// Takes the same steps as `expectTreeResults`, but for the reader of single basic values, and also
// looks at the reader's own result for a reply with a value too many.
TEST(DBusBasicPropertyReaderTest, GivesWhatTheValueTreeGives)
{
    sd_bus *rawBus = nullptr;
    ASSERT_GE(sd_bus_open_system(&rawBus), 0);
    const ZDBusBusHandle bus(rawBus);

    for (const Reply &reply : replies()) {
        ZDBusMessageHandle message;
        ASSERT_NO_FATAL_FAILURE(sealReply(bus.get(), reply, message));

        for (const int typeId : declaredTypes()) {
            const std::string what = reply.what + " as type " + std::to_string(typeId);
            ASSERT_GE(sd_bus_message_rewind(message.get(), 1), 0) << what;
            const std::optional<ZDBusResult<ZVariant>> direct =
                ZDBusBasicPropertyReader::read(message.get(), typeId);
            const bool handled = direct.has_value();
            // Only the start of the reply decides: "v then s" must be taken, although it cannot
            // convert, while "bare d" holds a basic value without a variant and must be left.
            EXPECT_EQ(handled, reply.basicVariant && isReadDirectly(typeId)) << what;

            if (handled) {
                ASSERT_GE(sd_bus_message_rewind(message.get(), 1), 0) << what;
                EXPECT_TRUE(sameValue(valueOf(*direct), throughValueTree(message.get(), typeId)))
                    << what;
                if (reply.what == "v then s") {
                    // `valueOf` turns an error into an invalid variant, so the comparison above
                    // would also accept a successful result that holds nothing. This makes sure
                    // that the reader reported an error.
                    EXPECT_FALSE(direct->ok()) << what;
                }
            } else {
                // Left unread: the value-tree path still sees the whole reply.
                const ZVariant unrewound = throughValueTree(message.get(), typeId);
                ASSERT_GE(sd_bus_message_rewind(message.get(), 1), 0) << what;
                EXPECT_TRUE(sameValue(unrewound, throughValueTree(message.get(), typeId))) << what;
            }
        }
    }
}

// A bus boolean is a truth value: it converts to bool only, and no number
// converts to bool, on the direct path and through the value tree alike.
TEST(DBusBasicPropertyReaderTest, BooleansAndNumbersDoNotConvertIntoEachOther)
{
    sd_bus *rawBus = nullptr;
    ASSERT_GE(sd_bus_open_system(&rawBus), 0);
    const ZDBusBusHandle bus(rawBus);
    // The lambda returns the message, and ASSERT works only in functions returning void, hence the
    // EXPECTs.
    const auto reply = [&](char type, auto value) {
        sd_bus_message *raw = nullptr;
        EXPECT_GE(sd_bus_message_new_signal(bus.get(), &raw, "/io/zuframework/Test",
                                            "io.zuframework.Test", "Reply"),
                  0);
        ZDBusMessageHandle message(raw);
        // The type character and a terminating zero form the signature string of the variant's
        // content, so 'b' becomes "b".
        const char signature[2] = {type, 0};
        EXPECT_GE(sd_bus_message_append(message.get(), "v", signature, value), 0);
        EXPECT_GE(sd_bus_message_seal(message.get(), 1, 0), 0);
        return message;
    };
    const struct
    {
        const char *what;
        ZDBusMessageHandle message;
        int typeId;
        // The outcome expected of both paths: a successful result from the direct reader and a
        // valid variant from the tree, or neither.
        bool valid;
    } cases[] = {
        {"true as double", reply('b', 1), ZMetaType::Double, false},
        {"true as uint", reply('b', 1), ZMetaType::UInt, false},
        {"true as bool", reply('b', 1), ZMetaType::Bool, true},
        {"1 as bool", reply('i', 1), ZMetaType::Bool, false},
        {"1 as double", reply('i', 1), ZMetaType::Double, true},
    };
    for (const auto &c : cases) {
        ASSERT_GE(sd_bus_message_rewind(c.message.get(), 1), 0) << c.what;
        const std::optional<ZDBusResult<ZVariant>> direct =
            ZDBusBasicPropertyReader::read(c.message.get(), c.typeId);
        // Every case is a basic variant read as a built-in type, so the reader has to take it. A
        // refused conversion shows as an error inside the result, not as an empty optional, and
        // the next line needs a result to look at.
        ASSERT_TRUE(direct) << c.what;
        EXPECT_EQ(direct->ok(), c.valid) << c.what;
        ASSERT_GE(sd_bus_message_rewind(c.message.get(), 1), 0) << c.what;
        EXPECT_EQ(throughValueTree(c.message.get(), c.typeId).isValid(), c.valid) << c.what;
    }
}

namespace {
// A Timestamp-like value's two members, whichever of the (tt) types it holds.
std::pair<uint64_t, uint64_t> stampMembers(const ZVariant &value)
{
    if (value.typeId() == ZMetaTypeId<CheckingTimestamp>::id())
        return {value.value<CheckingTimestamp>().seconds,
                value.value<CheckingTimestamp>().microseconds};
    if (value.typeId() == ZMetaTypeId<CopyingTimestamp>::id())
        return {value.value<CopyingTimestamp>().seconds,
                value.value<CopyingTimestamp>().microseconds};
    // Any other type ends up here as well, so the caller must know that the value is valid and one
    // of the three. The test below calls this only for a pair that was read without failure.
    return {value.value<TestTimestamp>().seconds, value.value<TestTimestamp>().microseconds};
}

bool sameNumber(double a, double b)
{
    // `==` alone fails in both directions: it rejects two NaNs and accepts -0.0 for 0.0. The sign
    // comparison makes "d -0" keep its sign.
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}
} // namespace

// A reply read in a plain form (a number, a (tt) pair) gives what the value in
// its declared type gives, converted: the same number, or no value with the
// same error, whether it was decoded straight or not.
TEST(DBusBasicPropertyReaderTest, PlainFormsGiveWhatTheDeclaredValueGives)
{
    using Form = ZDBusPropertyReply::PlainForm;
    sd_bus *rawBus = nullptr;
    ASSERT_GE(sd_bus_open_system(&rawBus), 0);
    const ZDBusBusHandle bus(rawBus);
    const struct
    {
        Form form;
        int typeId;
    } plans[] = {
        {Form::Number, ZMetaType::Double},
        {Form::Number, ZMetaType::UInt},
        {Form::Pair, zDBusRegisterMetaType<TestTimestamp>()},
        {Form::Pair, zDBusRegisterMetaType<CheckingTimestamp>()},
        {Form::Pair, zDBusRegisterMetaType<CopyingTimestamp>()},
    };
    // A number declared as UInt is not decoded straight, so that plan sends `plain` through its
    // other way, and the loop below does not test the direct decoding alone.
    EXPECT_FALSE(ZDBusPropertyReply::isPlainDirectly(Form::Number, ZMetaType::UInt));
    EXPECT_FALSE(ZDBusPropertyReply::isPlainDirectly(Form::Pair, ZMetaType::Double));
    for (const Reply &reply : replies()) {
        ZDBusMessageHandle message;
        ASSERT_NO_FATAL_FAILURE(sealReply(bus.get(), reply, message));
        for (const auto &plan : plans) {
            const std::string what = reply.what + " as type " + std::to_string(plan.typeId);
            ASSERT_GE(sd_bus_message_rewind(message.get(), 1), 0) << what;
            // Fresh for each plan, so that an error or value from the previous round cannot pass
            // for a result of this one.
            ZDBusError failure;
            ZVariant declared;
            // This is the reference result. Both calls get the same property name, since the error
            // texts are compared word for word below.
            ZDBusPropertyReply::declared(message.get(), "P", plan.typeId, failure, declared);
            // The declared read has used up the message, and `plain` must see the same reply from
            // its start.
            ASSERT_GE(sd_bus_message_rewind(message.get(), 1), 0) << what;
            ZDBusPropertyReply::PlainValue plain;
            ZDBusPropertyReply::plain(message.get(), "P", plan.typeId, plan.form,
                                      ZDBusPropertyReply::isPlainDirectly(plan.form, plan.typeId),
                                      plain);
            // Either both reads fail or both succeed. A mismatch has to end the test, because the
            // branches below would otherwise compare an error or a number that one side does not
            // have.
            ASSERT_EQ(plain.failure.has_value(), !declared.isValid()) << what;
            if (plain.failure) {
                EXPECT_EQ(plain.failure->name(), failure.name()) << what;
                EXPECT_EQ(plain.failure->message(), failure.message()) << what;
            } else if (plan.form == Form::Number) {
                // The plain number is a double, so a UInt is compared after conversion. Nothing is
                // lost by that: a double holds every 32-bit integer exactly, up to 4294967295 in
                // "u max".
                EXPECT_TRUE(sameNumber(plain.number, declared.toDouble())) << what;
            } else {
                EXPECT_EQ(std::make_pair(plain.first, plain.second), stampMembers(declared))
                    << what;
            }
        }
    }
}
