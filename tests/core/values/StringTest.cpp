/*
 * Checks that ZString holds valid UTF-8 whatever bytes it is given, and that it compares, appends
 * and formats numbers as expected. A table of byte sequences drives the repair test through both
 * ways of building a string from UTF-8. The remaining tests cover embedded NULs, Latin-1 input,
 * number text that reads back exactly, and environment variables, which pass through the same kind
 * of repair.
 */
#include <zu/core/ZEnvironment.h>
#include <zu/core/ZString.h>

#include <gtest/gtest.h>

#include <ostream>

#include <charconv>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

struct Utf8Case
{
    const char *label;
    std::string input;
    std::string expected;
};

const std::string R = "\xEF\xBF\xBD"; // U+FFFD

// GoogleTest finds this by argument-dependent lookup and prints the label instead of raw bytes,
// some of which are invalid text.
void PrintTo(const Utf8Case &c, std::ostream *out)
{
    *out << c.label;
}

class Utf8Repair : public testing::TestWithParam<Utf8Case>
{};

TEST_P(Utf8Repair, InvalidSequencesBecomeReplacementCharacters)
{
    const Utf8Case &c = GetParam();
    EXPECT_EQ(ZString::fromUtf8(c.input).toStdString(), c.expected);
    EXPECT_EQ(ZString(std::string_view(c.input)).toStdString(), c.expected);
}

// A cut-off but so far valid prefix gives one replacement: E2 82 becomes one R. Bytes that can
// never start a valid sequence give one each: in E0 80 AF, 80 may not follow E0, so E0 is replaced
// alone and 80 and AF are then strays, three in all.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8Repair,
    testing::Values(Utf8Case{"ascii", "abc", "abc"},
                    Utf8Case{"valid multibyte", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80",
                             "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"},
                    Utf8Case{"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
                    Utf8Case{"stray continuation", "a\x80z", "a" + R + "z"},
                    Utf8Case{"invalid byte", "a\xFFz", "a" + R + "z"},
                    Utf8Case{"truncated at end", "a\xE2\x82", "a" + R},
                    Utf8Case{"truncated before ascii", "\xE2\x82z", R + "z"},
                    Utf8Case{"overlong slash", "\xC0\xAF", R + R},
                    Utf8Case{"overlong three bytes", "\xE0\x80\xAF", R + R + R},
                    Utf8Case{"overlong four bytes", "\xF0\x80\x80\xAF", R + R + R + R},
                    Utf8Case{"surrogate", "\xED\xA0\x80", R + R + R},
                    Utf8Case{"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
                    Utf8Case{"five byte form", "\xF8\x88\x80\x80\x80", R + R + R + R + R},
                    // Long ASCII runs are skipped a word at a time.
                    Utf8Case{"long ascii", "0123456789abcdefghij", "0123456789abcdefghij"},
                    Utf8Case{"multibyte after one word", "abcdefgh\xC3\xA4", "abcdefgh\xC3\xA4"},
                    Utf8Case{"invalid inside the second word", "abcdefghij\xFFz",
                             "abcdefghij" + R + "z"}),
    [](const testing::TestParamInfo<Utf8Case> &param) {
        // GoogleTest accepts only letters, digits and underscores in a test name, so "above
        // U+10FFFF" becomes "above_U_10FFFF". Labels must still differ after this change.
        std::string name = param.param.label;
        for (char &ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(String, EmbeddedNulIsKeptWithExplicitSize)
{
    // The size is passed because a plain C string would end at the NUL, after one character.
    const ZString text = ZString::fromUtf8("a\0b", 3);
    EXPECT_EQ(text.size(), 3u);
    EXPECT_EQ(text.toStdString(), std::string("a\0b", 3));
}

TEST(String, Latin1MapsEachByteToItsCodePoint)
{
    // The literal is split after \xDF because a following e would be read as another hex digit.
    // Byte FC is U+00FC, in UTF-8 C3 BC, and byte 80 becomes C2 80.
    EXPECT_EQ(ZString::fromLatin1("Gr\xFC\xDF"
                                  "e\x80")
                  .toStdString(),
              "Gr\xC3\xBC\xC3\x9F"
              "e\xC2\x80");
}

TEST(String, AppendAndCompare)
{
    ZString text("/data");
    text.append("/zu-position").append(ZString("/cache"));
    EXPECT_EQ(text, ZString("/data/zu-position/cache"));
    EXPECT_EQ(ZString("a") + ZString("b"), ZString("ab"));
    EXPECT_TRUE(ZString("a") < ZString("b"));
    EXPECT_NE(ZString("a"), ZString("b"));
    ZString repaired;
    // Appended bytes are repaired too, not only those given at construction.
    repaired.append("\xFF");
    EXPECT_EQ(repaired.toStdString(), R);
    EXPECT_TRUE(text.startsWith("/data") && text.endsWith("cache"));
}

TEST(String, NumbersAreShortestRoundTripText)
{
    EXPECT_EQ(ZString::number(0.1).toStdString(), "0.1");
    EXPECT_EQ(ZString::number(-2.5).toStdString(), "-2.5");
    EXPECT_EQ(ZString::number(1e300).toStdString(), "1e+300");
    // The double next to 0.3, which needs all 17 digits. Text cut to fewer would parse back to
    // another double, so the comparison below is exact on purpose.
    const double tricky = 0.30000000000000004;
    const std::string text = ZString::number(tricky).toStdString();
    double back = 0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    EXPECT_EQ(back, tricky);
    // The smallest value has no positive counterpart in its type, so formatting by plain negation
    // would overflow.
    EXPECT_EQ(ZString::number(std::numeric_limits<long long>::min()).toStdString(),
              "-9223372036854775808");
}

TEST(Environment, ReadsAndRepairsUtf8)
{
    // C3 A9 is a valid pair and is kept, while the lone FF is replaced.
    setenv("ZU_TEST_VALUE", "caf\xC3\xA9\xFF", 1);
    EXPECT_EQ(zEnvironmentVariable("ZU_TEST_VALUE").toStdString(), "caf\xC3\xA9" + R);
    EXPECT_FALSE(zEnvironmentVariableIsEmpty("ZU_TEST_VALUE"));
    unsetenv("ZU_TEST_VALUE");
    EXPECT_EQ(zEnvironmentVariable("ZU_TEST_VALUE", ZString("fallback")), ZString("fallback"));
    EXPECT_FALSE(zEnvironmentVariableIsSet("ZU_TEST_VALUE"));
    // An unset variable counts as empty as well.
    EXPECT_TRUE(zEnvironmentVariableIsEmpty("ZU_TEST_VALUE"));
}

} // namespace
