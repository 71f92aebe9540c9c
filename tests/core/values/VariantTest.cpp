/*
 * Checks ZVariant's conversions between basic types, its typed accessors, copying and moving, and
 * equality. Most of it is one table of conversions, each row run through canConvert, the in-place
 * convert and the copying converted, which must agree with one another. A conversion that would
 * lose the value's range fails and leaves the source untouched, whereas a fraction is rounded. The
 * other tests check that accessors report failure through their flag and that copies own their
 * storage.
 */
#include <zu/core/ZVariant.h>

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <limits>

namespace {

struct ConversionCase
{
    // Serves as the test name too, so it must be unique and use only letters, digits and
    // underscores.
    const char *label;
    ZVariant from;
    int target;
    bool succeeds;
    ZVariant expected; // when it succeeds
};

void PrintTo(const ConversionCase &c, std::ostream *out)
{
    *out << c.label;
}

// Equal values, where NaN counts as equal to itself.
bool sameValue(const ZVariant &a, const ZVariant &b)
{
    // NaN is unequal to itself, so without this the unchanged nan source in the failing rows would
    // look modified.
    if (a.typeId() == ZMetaType::Double && b.typeId() == ZMetaType::Double &&
        std::isnan(a.toDouble()) && std::isnan(b.toDouble()))
        return true;
    return a == b;
}

class VariantConversion : public testing::TestWithParam<ConversionCase>
{};

TEST_P(VariantConversion, ConvertsAsNumbersDo)
{
    const ConversionCase &c = GetParam();
    // convert() works in place, so it runs on a copy. The parameter itself stays intact for
    // converted() below.
    ZVariant v = c.from;
    const ZVariant before = v;
    // The answer depends on the value and not just on the two types: int 7 can become uint, int -1
    // cannot.
    EXPECT_EQ(v.canConvert(c.target), c.succeeds);
    EXPECT_EQ(v.convert(c.target), c.succeeds);
    if (c.succeeds) {
        EXPECT_EQ(v.typeId(), c.target);
        EXPECT_EQ(v, c.expected);
        EXPECT_EQ(c.from.converted(c.target), c.expected);
    } else {
        // A failed conversion leaves the variant as it was.
        EXPECT_EQ(v.typeId(), before.typeId());
        EXPECT_TRUE(sameValue(v, before));
        EXPECT_FALSE(c.from.converted(c.target).isValid());
    }
}

// Short names for the table, typed int because ConversionCase::target and the ZVariant calls take
// plain ids.
constexpr int Bool = ZMetaType::Bool;
constexpr int Int = ZMetaType::Int;
constexpr int UInt = ZMetaType::UInt;
constexpr int Int64 = ZMetaType::LongLong;
constexpr int UInt64 = ZMetaType::ULongLong;
constexpr int Double = ZMetaType::Double;
constexpr int String = ZMetaType::String;
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// Integers convert when the value fits the target. Doubles are rounded first, halves away from
// zero, and checked after: -2.5 gives -3, -0.4 gives 0 and so fits uint, but 2147483647.6 rounds
// to 2147483648, one above the int range. 2^63 fits uint64 and not int64. Any non-zero number is
// true, 0.5 included, while NaN fails. Strings are not parsed, so "12" does not become an int.
INSTANTIATE_TEST_SUITE_P(
    Cases, VariantConversion,
    testing::Values(
        ConversionCase{"int_to_uint", int32_t{7}, UInt, true, uint32_t{7}},
        ConversionCase{"negative_int_to_uint", int32_t{-1}, UInt, false, {}},
        ConversionCase{"negative_int_to_uint64", int32_t{-1}, UInt64, false, {}},
        ConversionCase{"uint_max_to_int", uint32_t{0xFFFFFFFF}, Int, false, {}},
        ConversionCase{"large_uint64_to_int", uint64_t{1} << 40, Int, false, {}},
        ConversionCase{
            "large_uint64_to_int64", std::numeric_limits<uint64_t>::max(), Int64, false, {}},
        ConversionCase{"int64_fitting_uint", int64_t{4000000000}, UInt, true,
                       uint32_t{4000000000u}},
        ConversionCase{"int64_too_big_for_uint", int64_t{1} << 32, UInt, false, {}},
        ConversionCase{"int_to_int64", int32_t{-5}, Int64, true, int64_t{-5}},
        ConversionCase{"uint_to_double", uint32_t{42}, Double, true, 42.0},
        ConversionCase{"uint64_to_double", uint64_t{1} << 53, Double, true, 9007199254740992.0},
        ConversionCase{"double_rounds_to_nearest", 2.6, UInt, true, uint32_t{3}},
        ConversionCase{"negative_double_rounds", -2.5, Int, true, int32_t{-3}},
        ConversionCase{"small_negative_double_to_uint", -0.4, UInt, true, uint32_t{0}},
        ConversionCase{"negative_double_to_uint", -1.0, UInt, false, {}},
        ConversionCase{"double_above_int_range", 2147483647.6, Int, false, {}},
        ConversionCase{"double_at_int_max", 2147483647.0, Int, true, int32_t{2147483647}},
        ConversionCase{"double_2pow63_to_int64", 9223372036854775808.0, Int64, false, {}},
        ConversionCase{"double_2pow63_to_uint64", 9223372036854775808.0, UInt64, true,
                       uint64_t{1} << 63},
        ConversionCase{"nan_to_int", nan, Int, false, {}},
        ConversionCase{"infinity_to_uint64", inf, UInt64, false, {}},
        ConversionCase{"bool_to_uint", true, UInt, true, uint32_t{1}},
        ConversionCase{"bool_to_double", false, Double, true, 0.0},
        ConversionCase{"zero_to_bool", uint32_t{0}, Bool, true, false},
        ConversionCase{"number_to_bool", int32_t{-3}, Bool, true, true},
        ConversionCase{"double_to_bool", 0.5, Bool, true, true},
        ConversionCase{"nan_to_bool", nan, Bool, false, {}},
        ConversionCase{"int_to_string", int32_t{-12}, String, true, ZString("-12")},
        ConversionCase{"uint64_max_to_string", std::numeric_limits<uint64_t>::max(), String, true,
                       ZString("18446744073709551615")},
        ConversionCase{"double_to_string", 0.1, String, true, ZString("0.1")},
        ConversionCase{"bool_to_string", true, String, true, ZString("true")},
        ConversionCase{"string_to_int", ZString("12"), Int, false, {}},
        ConversionCase{"string_to_double", ZString("1.5"), Double, false, {}},
        ConversionCase{"string_to_bool", ZString("true"), Bool, false, {}},
        ConversionCase{"string_to_string", ZString("x"), String, true, ZString("x")},
        ConversionCase{"invalid_to_int", ZVariant(), Int, false, {}},
        ConversionCase{"int_to_unknown_type", int32_t{1}, 999, false, {}}),
    [](const testing::TestParamInfo<ConversionCase> &param) { return param.param.label; });

TEST(Variant, AccessorsSetOk)
{
    // Starts as true so that the first failure must write to it. The results then switch between
    // false and true, so a call that left the flag alone would show.
    bool ok = true;
    // A failed accessor returns zero, not the wrapped value 4294967295.
    EXPECT_EQ(ZVariant(int32_t{-1}).toUInt(&ok), 0u);
    EXPECT_FALSE(ok);
    EXPECT_EQ(ZVariant(uint64_t{7}).toUInt(&ok), 7u);
    EXPECT_TRUE(ok);
    EXPECT_EQ(ZVariant(ZString("3")).toDouble(&ok), 0.0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(ZVariant(2.0).toLongLong(&ok), 2);
    EXPECT_TRUE(ok);
    EXPECT_EQ(ZVariant(int32_t{1}).toString(&ok), ZString("1"));
    EXPECT_TRUE(ok);
    EXPECT_EQ(ZVariant("text").value<ZString>(), ZString("text"));
    EXPECT_EQ(ZVariant(int32_t{-4}).value<uint32_t>(), 0u); // default value when it fails
}

TEST(Variant, CopyAndMoveKeepStrings)
{
    ZVariant a(ZString("hello"));
    ZVariant b = a;
    EXPECT_EQ(a, b);
    // The addresses differ although the values are equal, so changing one variant cannot reach the
    // other.
    EXPECT_NE(a.constData(), b.constData()); // a copy, not shared storage
    ZVariant c = std::move(a);
    // NOLINTNEXTLINE(bugprone-use-after-move,clang-analyzer-cplusplus.Move): moved-from is invalid
    EXPECT_FALSE(a.isValid());
    EXPECT_EQ(c.toString(), ZString("hello"));
    b = ZVariant(int32_t{3});
    EXPECT_EQ(b.typeId(), ZMetaType::Int);
    // An assignment that freed the old value before copying would read freed storage here.
    c = c; // self-assignment keeps the value
    EXPECT_EQ(c.toString(), ZString("hello"));
    EXPECT_STREQ(c.typeName(), "ZString");
    // An invalid variant has no type name, so callers must expect null.
    EXPECT_EQ(ZVariant().typeName(), nullptr);
}

TEST(Variant, EqualityNeedsSameTypeAndValue)
{
    EXPECT_EQ(ZVariant(uint32_t{1}), ZVariant(uint32_t{1}));
    // Equality does not convert: 1 as uint and 1 as int differ, although each converts to the
    // other.
    EXPECT_NE(ZVariant(uint32_t{1}), ZVariant(int32_t{1}));
    EXPECT_NE(ZVariant(1.0), ZVariant(2.0));
    // Two variants without a value are equal.
    EXPECT_EQ(ZVariant(), ZVariant());
}

} // namespace
