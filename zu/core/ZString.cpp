/*
 * Turns incoming bytes into text that holds valid UTF-8 and keeps it that way. The constructors,
 * fromUtf8 and append from a C string pass through sanitizedUtf8, while Latin-1 input is encoded
 * byte by byte. Valid text can then be joined or compared as plain bytes, with no second check.
 * Code that writes m_utf8 directly, as number and fromLatin1 do, must write valid UTF-8 itself.
 */
#include <zu/core/ZString.h>

#include <charconv>
#include <cstdint>
#include <cstring>

namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

// Callers pass code points that are valid to encode; nothing is checked here. U+20AC takes the
// three-byte branch and gives E2 82 AC.
void appendCodePoint(std::string &out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the leading run of ASCII bytes, found eight bytes at a time:
// most text (names, paths, numbers) is all ASCII and needs no decoding.
std::size_t asciiPrefixLength(std::string_view in)
{
    constexpr uint64_t highBits = 0x8080808080808080u;
    std::size_t i = 0;
    for (; i + 8 <= in.size(); i += 8) {
        uint64_t word = 0;
        // memcpy reads the word without asking for alignment, and byte order does not matter
        // because the mask tests every byte alike.
        std::memcpy(&word, in.data() + i, sizeof word);
        if (word & highBits)
            break;
    }
    while (i < in.size() && static_cast<unsigned char>(in[i]) < 0x80)
        ++i;
    return i;
}

// Copies `in` to valid UTF-8: every maximal invalid subpart (a stray byte, a truncated
// sequence, an overlong form, a surrogate or a code point above U+10FFFF) becomes one
// U+FFFD, so the result can be trusted everywhere text goes.
std::string sanitizedUtf8(std::string_view in)
{
    std::size_t i = asciiPrefixLength(in);
    if (i == in.size())
        return std::string(in);
    std::string out;
    out.reserve(in.size());
    out.assign(in.data(), i);
    const auto *bytes = reinterpret_cast<const unsigned char *>(in.data());
    const std::size_t size = in.size();
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        std::size_t length = 0;
        char32_t cp = 0;
        // Bounds of the second byte exclude overlong forms, surrogates and values
        // above U+10FFFF at the earliest byte where they can be told apart.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        // C0 and C1 are left out because they could only start overlong forms of ASCII; they fall
        // to the final else with stray continuation bytes and F5 to FF.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            cp = lead & 0x0F;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            cp = lead & 0x07;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            appendCodePoint(out, replacementCharacter);
            ++i;
            continue;
        }
        // Counts the lead byte and the continuation bytes accepted so far, so an invalid sequence
        // still moves forward by at least one byte.
        std::size_t consumed = 1;
        bool valid = true;
        for (; consumed < length; ++consumed) {
            if (i + consumed >= size) {
                valid = false;
                break;
            }
            const unsigned char next = bytes[i + consumed];
            const bool inRange =
                consumed == 1 ? (next >= low && next <= high) : isContinuation(next);
            if (!inRange) {
                valid = false;
                break;
            }
            cp = (cp << 6) | (next & 0x3F);
        }
        if (valid) {
            out.append(in.substr(i, length));
            i += length;
        } else {
            appendCodePoint(out, replacementCharacter);
            // The byte that failed is not skipped, since it may start a character: E2 82 41 gives
            // one U+FFFD and then the letter A.
            i += consumed;
        }
    }
    return out;
}

} // namespace

ZString::ZString(const char *utf8)
    : m_utf8(sanitizedUtf8(utf8 ? std::string_view(utf8) : std::string_view()))
{}

ZString::ZString(std::string_view utf8) : m_utf8(sanitizedUtf8(utf8)) {}

ZString ZString::fromUtf8(const char *data, std::ptrdiff_t size)
{
    if (!data)
        return ZString();
    // A negative size means the data ends at a null byte; with an explicit size, null bytes inside
    // are kept as text.
    const std::size_t length = size < 0 ? std::strlen(data) : static_cast<std::size_t>(size);
    return ZString(std::string_view(data, length));
}

ZString ZString::fromUtf8(std::string_view data)
{
    return ZString(data);
}

ZString ZString::fromLatin1(const char *data, std::ptrdiff_t size)
{
    ZString result;
    if (!data)
        return result;
    const std::size_t length = size < 0 ? std::strlen(data) : static_cast<std::size_t>(size);
    result.m_utf8.reserve(length);
    // Latin-1 bytes equal their code points, so E9 becomes C3 A9. The cast to unsigned keeps bytes
    // from 80 up from turning negative first.
    for (std::size_t i = 0; i < length; ++i)
        appendCodePoint(result.m_utf8, static_cast<unsigned char>(data[i]));
    return result;
}

ZString &ZString::append(const ZString &other)
{
    m_utf8 += other.m_utf8; // both sides are valid already
    return *this;
}

ZString &ZString::append(const char *utf8)
{
    // The piece is checked on its own, so a character split across two calls becomes replacement
    // characters instead of being joined.
    if (utf8)
        m_utf8 += sanitizedUtf8(utf8);
    return *this;
}

bool ZString::startsWith(std::string_view prefix) const
{
    return std::string_view(m_utf8).starts_with(prefix);
}

bool ZString::endsWith(std::string_view suffix) const
{
    return std::string_view(m_utf8).ends_with(suffix);
}

ZString ZString::number(long long value)
{
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room. to_chars writes no terminator; result.ptr marks the end.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    ZString text;
    text.m_utf8.assign(buffer, result.ptr);
    return text;
}

ZString ZString::number(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    ZString text;
    text.m_utf8.assign(buffer, result.ptr);
    return text;
}
