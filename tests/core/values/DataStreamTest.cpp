/*
 * Checks the binary format of ZDataStream by writing to and reading from a ZBuffer. One test sends
 * values of the supported types through a full round trip, another pins the exact bytes, and the
 * rest feed in damaged input or unusable devices. The thread through all of them is the stream's
 * status: the first failure is kept until resetStatus(), and reads made in the meantime yield zero
 * values without consuming input. Reads must repeat the types and the order of the writes, since
 * the bytes carry no type marks.
 */
#include <zu/core/ZBuffer.h>
#include <zu/core/ZDataStream.h>

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <limits>
#include <string>

namespace {

// Builds raw input from numbers. A length-based std::string keeps embedded zero bytes, and the
// cast allows values above 127 such as 0xFF.
std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (const int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

TEST(DataStream, RoundTripsEveryType)
{
    ZBuffer buffer;
    ASSERT_TRUE(buffer.open(ZIODevice::WriteOnly));
    ZDataStream out(&buffer);
    const ZDateTime local = ZDateTime::fromMSecsSinceEpoch(1766266878123LL);
    // Five milliseconds before the epoch, at an offset of -64800 seconds. Eighteen hours is still
    // accepted, while the 64801 used among the corrupt cases is one second too many.
    const ZDateTime offset = ZDateTime::fromMSecsSinceEpoch(-5, Zu::OffsetFromUTC, -18 * 3600);
    // The braces fix the width of each integer, because the overload chosen decides how many bytes
    // are written. The values sit at or near the ends of their ranges, where a wrong sign or width
    // would show.
    out << int8_t{-1} << uint8_t{200} << int16_t{-300} << uint16_t{60000} << int32_t{-70000}
        << uint32_t{4000000000u} << int64_t{std::numeric_limits<int64_t>::min()}
        << uint64_t{std::numeric_limits<uint64_t>::max()} << true << false << -0.0 << 1e-300
        << std::numeric_limits<double>::infinity() << ZString("caf\xC3\xA9") << ZString() << local
        << offset << ZDateTime() << ZDateTime::fromMSecsSinceEpoch(0, Zu::UTC);
    ASSERT_EQ(out.status(), ZDataStream::Ok);
    // Closing and opening again puts the read position back at the first byte.
    buffer.close();

    ASSERT_TRUE(buffer.open(ZIODevice::ReadOnly));
    ZDataStream in(&buffer);
    int8_t i8;
    uint8_t u8;
    int16_t i16;
    uint16_t u16;
    int32_t i32;
    uint32_t u32;
    int64_t i64;
    uint64_t u64;
    bool yes, no;
    double negativeZero, tiny, infinity;
    ZString text, empty;
    ZDateTime localBack, offsetBack, invalidBack, utcBack;
    in >> i8 >> u8 >> i16 >> u16 >> i32 >> u32 >> i64 >> u64 >> yes >> no >> negativeZero >> tiny >>
        infinity >> text >> empty >> localBack >> offsetBack >> invalidBack >> utcBack;
    ASSERT_EQ(in.status(), ZDataStream::Ok);
    // Nothing may be left over: the reads took exactly as many bytes as the writes produced.
    EXPECT_TRUE(in.atEnd());
    EXPECT_EQ(i8, -1);
    EXPECT_EQ(u8, 200);
    EXPECT_EQ(i16, -300);
    EXPECT_EQ(u16, 60000);
    EXPECT_EQ(i32, -70000);
    EXPECT_EQ(u32, 4000000000u);
    EXPECT_EQ(i64, std::numeric_limits<int64_t>::min());
    EXPECT_EQ(u64, std::numeric_limits<uint64_t>::max());
    EXPECT_TRUE(yes);
    EXPECT_FALSE(no);
    // -0.0 compares equal to 0.0, so only the sign bit shows that it survived.
    EXPECT_TRUE(negativeZero == 0.0 && std::signbit(negativeZero));
    EXPECT_EQ(tiny, 1e-300);
    EXPECT_EQ(infinity, std::numeric_limits<double>::infinity());
    EXPECT_EQ(text, ZString("caf\xC3\xA9"));
    EXPECT_TRUE(empty.isEmpty());
    // Equality would compare just the instant; isIdentical also checks that the time spec came
    // back.
    EXPECT_TRUE(localBack.isIdentical(local));
    EXPECT_TRUE(offsetBack.isIdentical(offset));
    EXPECT_FALSE(invalidBack.isValid());
    EXPECT_TRUE(utcBack.isIdentical(ZDateTime::fromMSecsSinceEpoch(0, Zu::UTC)));
}

TEST(DataStream, BigEndianByDefaultAndLittleOnRequest)
{
    ZBuffer buffer;
    ASSERT_TRUE(buffer.open(ZIODevice::WriteOnly));
    ZDataStream out(&buffer);
    out << uint32_t{0x01020304} << 1.0 << ZString("ab");
    // The switch affects later values only. The bytes below are 1 2 3 4 for the integer, 3F F0 and
    // six zeros for 1.0, a four-byte count of 2 before "ab", and then 0x0102 low byte first as 2
    // 1.
    out.setByteOrder(ZDataStream::LittleEndian);
    out << uint16_t{0x0102};
    EXPECT_EQ(buffer.data(),
              bytes({1, 2, 3, 4, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 'a', 'b', 2, 1}));
}

// The label does more than name the case: its prefix selects the type that the test reads, so a
// new case has to start with "string" or "bool", or else it is read as a date-time.
struct CorruptCase
{
    const char *label;
    std::string input;
    ZDataStream::Status expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the label in place of the raw
// bytes of the struct.
void PrintTo(const CorruptCase &c, std::ostream *out)
{
    *out << c.label;
}

class DataStreamBadInput : public testing::TestWithParam<CorruptCase>
{};

// Each input is read as a string, a bool and a date-time in turn until one fails.
TEST_P(DataStreamBadInput, FailsWithStickyStatusAndZeroValues)
{
    const CorruptCase &c = GetParam();
    ZBuffer buffer(c.input);
    ASSERT_TRUE(buffer.open(ZIODevice::ReadOnly));
    ZDataStream in(&buffer);
    const std::string label = c.label;
    if (label.starts_with("string")) {
        // The targets start out with non-empty, true or valid values, so a failed read that left
        // them untouched would be noticed.
        ZString text("previous");
        in >> text;
        EXPECT_TRUE(text.isEmpty());
    } else if (label.starts_with("bool")) {
        bool flag = true;
        in >> flag;
        EXPECT_FALSE(flag);
    } else {
        ZDateTime when = ZDateTime::fromMSecsSinceEpoch(0);
        in >> when;
        EXPECT_FALSE(when.isValid());
    }
    EXPECT_EQ(in.status(), c.expected);
    // The first failure sticks, and later reads yield zero without reading on.
    uint32_t after = 7;
    in >> after;
    // The variable held 7 before, so zero shows that the read stored a value despite the earlier
    // failure.
    EXPECT_EQ(after, 0u);
    EXPECT_EQ(in.status(), c.expected);
}

// Fourteen bytes: a flag, eight bytes of milliseconds, one byte for the spec and four for the
// offset. The cases below each spoil one field, and substr(0, 9) cuts the input off just before
// the spec.
const std::string goodDateTime = bytes({1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0});

// Two kinds of failure are kept apart. A count of 0x000FFFFF, or 1048575, is acceptable in itself
// but has three bytes behind it, so the read runs past the end; 0x7FFFFFFF is above the limit and
// counts as corrupt although data is short as well. The labels also become test names, so they
// must be unique and consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataStreamBadInput,
    testing::Values(
        CorruptCase{"string_count_truncated", bytes({0, 0}), ZDataStream::ReadPastEnd},
        CorruptCase{"string_bytes_truncated", bytes({0, 0, 0, 5, 'a', 'b'}),
                    ZDataStream::ReadPastEnd},
        CorruptCase{"string_huge_count_few_bytes", bytes({0, 0x0F, 0xFF, 0xFF, 'a', 'b', 'c'}),
                    ZDataStream::ReadPastEnd},
        CorruptCase{"string_count_above_limit", bytes({0x7F, 0xFF, 0xFF, 0xFF, 'a'}),
                    ZDataStream::ReadCorruptData},
        CorruptCase{"bool_byte_two", bytes({2}), ZDataStream::ReadCorruptData},
        CorruptCase{"bool_missing", std::string(), ZDataStream::ReadPastEnd},
        CorruptCase{"datetime_truncated", goodDateTime.substr(0, 9), ZDataStream::ReadPastEnd},
        CorruptCase{"datetime_bad_flag", bytes({2, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}),
                    ZDataStream::ReadCorruptData},
        CorruptCase{"datetime_bad_spec", bytes({1, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0}),
                    ZDataStream::ReadCorruptData},
        // 18 hours and one second east: 64801 = 0x0000FD21.
        CorruptCase{"datetime_bad_offset", bytes({1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0xFD, 0x21}),
                    ZDataStream::ReadCorruptData},
        // One millisecond past 9999-12-31T23:59:59.999Z: 253402300800000 = 0xE677D21FDC00.
        CorruptCase{"datetime_beyond_range",
                    bytes({1, 0, 0, 0xE6, 0x77, 0xD2, 0x1F, 0xDC, 0x00, 1, 0, 0, 0, 0}),
                    ZDataStream::ReadCorruptData}),
    [](const testing::TestParamInfo<CorruptCase> &param) { return param.param.label; });

TEST(DataStream, NullStringCountReadsAsEmpty)
{
    // A count of 0xFFFFFFFF marks a null string and has no bytes after it. Taken as a length it
    // would fail, and the second string, count 1 and "x", would never be reached.
    ZBuffer buffer(bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 'x'}));
    ASSERT_TRUE(buffer.open(ZIODevice::ReadOnly));
    ZDataStream in(&buffer);
    ZString first("previous"), second;
    in >> first >> second;
    EXPECT_EQ(in.status(), ZDataStream::Ok);
    EXPECT_TRUE(first.isEmpty());
    EXPECT_EQ(second, ZString("x"));
}

TEST(DataStream, ReadsNothingMoreAfterFailure)
{
    // The 2 is no valid bool and fails the stream; the remaining four bytes are a big-endian 9.
    ZBuffer buffer(bytes({2, 0, 0, 0, 9}));
    ASSERT_TRUE(buffer.open(ZIODevice::ReadOnly));
    ZDataStream in(&buffer);
    bool flag;
    uint32_t value = 1;
    in >> flag >> value;
    EXPECT_EQ(in.status(), ZDataStream::ReadCorruptData);
    EXPECT_EQ(value, 0u);
    in.resetStatus();
    in >> value; // the four bytes are still there: nothing was consumed after the failure
    EXPECT_EQ(value, 9u);
}

TEST(DataStream, WriteFailureSticks)
{
    // Two ways to fail a write: a device that is open for reading only, and no device at all.
    ZBuffer readOnly;
    ASSERT_TRUE(readOnly.open(ZIODevice::ReadOnly));
    ZDataStream out(&readOnly);
    out << uint32_t{1};
    EXPECT_EQ(out.status(), ZDataStream::WriteFailed);
    ZDataStream none(nullptr);
    none << true;
    EXPECT_EQ(none.status(), ZDataStream::WriteFailed);
    uint8_t byte = 5;
    // Without the reset the status would still be WriteFailed, and the read below couldn't report
    // its own error.
    none.resetStatus();
    none >> byte;
    EXPECT_EQ(byte, 0);
    EXPECT_EQ(none.status(), ZDataStream::ReadPastEnd);
}

} // namespace
