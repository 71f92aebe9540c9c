#include "JsonLineWriter.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {
// Plain printable ASCII goes out as it is; anything else takes nlohmann's
// escaping path, so that control characters and invalid UTF-8 come out
// exactly as nlohmann writes them.
bool isPlainAscii(std::string_view text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x80 || c == '"' || c == '\\')
            return false;
    }
    return true;
}

// A position line with every member fits; a longer one grows the line.
constexpr std::size_t InitialRoom = 192;
// What nlohmann's to_chars may write for one double (it asks for at least
// max_digits10 and the exponent; 64 as the writer always gave it).
constexpr std::size_t DoubleRoom = 64;
constexpr std::size_t IntegerRoom = 24;

char *copied(char *out, std::string_view text)
{
    if (!text.empty()) // an empty view may have no data at all
        std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// A double as nlohmann writes it into `room` characters at `out` (enough for
// the longest, 24); returns the end.
char *writeNumber(char *out, std::size_t room, double value)
{
    if (!std::isfinite(value))
        return copied(out, "null");
    // nlohmann's own formatter (Grisu2 with its layout rules), not
    // std::to_chars: the two choose different digits for about one double in
    // a thousand (52.219773 is "52.219773000000004" in nlohmann's form), and
    // the lines stay byte-identical to what readers have seen so far.
    return nlohmann::detail::to_chars(out, out + room, value);
}
} // namespace

JsonLineWriter::JsonLineWriter() : m_line(InitialRoom, '\0')
{
    m_line.front() = '{';
    m_used = 1;
}

void JsonLineWriter::grow(std::size_t bytes)
{
    m_line.resize(std::max({m_line.size() * 2, m_used + bytes, InitialRoom}));
}

JsonLineWriter &JsonLineWriter::add(std::string_view key, std::string_view text)
{
    beginMember(key);
    appendString(text);
    return *this;
}

JsonLineWriter &JsonLineWriter::addPlain(std::string_view key, std::string_view text)
{
    beginMember(key);
    appendPlainString(text);
    return *this;
}

JsonLineWriter &JsonLineWriter::add(std::string_view key, double value)
{
    beginMember(key);
    char *digits = room(DoubleRoom);
    m_used += static_cast<std::size_t>(writeNumber(digits, DoubleRoom, value) - digits);
    return *this;
}

void JsonLineWriter::appendNumber(double value, NumberMemo &last)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    if (!last.known || last.bits != bits) {
        last.length =
            static_cast<uint8_t>(writeNumber(last.text, sizeof last.text, value) - last.text);
        last.bits = bits;
        last.known = true;
    }
    // The whole text buffer, a copy of fixed size (a few moves, no call);
    // only its `length` characters count.
    std::memcpy(room(sizeof last.text), last.text, sizeof last.text);
    m_used += last.length;
}

JsonLineWriter &JsonLineWriter::add(std::string_view key, int64_t value)
{
    beginMember(key);
    char *digits = room(IntegerRoom);
    const auto result = std::to_chars(digits, digits + IntegerRoom, value);
    m_used += static_cast<std::size_t>(result.ptr - digits);
    return *this;
}

JsonLineWriter &JsonLineWriter::addTrue(std::string_view key)
{
    beginMember(key);
    appendRaw("true");
    return *this;
}

std::string JsonLineWriter::take()
{
    appendRaw("}");
    m_line.resize(m_used);
    std::string line = std::move(m_line);
    // Short enough to allocate nothing; the next line makes its room.
    m_line.assign(1, '{');
    m_used = 1;
    m_empty = true;
    return line;
}

std::string_view JsonLineWriter::takeLine()
{
    appendRaw("}\n");
    const std::string_view line(m_line.data(), m_used);
    m_used = 1; // the '{' stays at the front
    m_empty = true;
    return line;
}

void JsonLineWriter::beginMember(std::string_view key)
{
    // ,"key": in one piece
    char *out = room(key.size() + 4);
    char *const start = out;
    if (!m_empty)
        *out++ = ',';
    m_empty = false;
    *out++ = '"';
    out = copied(out, key);
    *out++ = '"';
    *out++ = ':';
    m_used += static_cast<std::size_t>(out - start);
}

void JsonLineWriter::appendRaw(std::string_view text)
{
    copied(room(text.size()), text);
    m_used += text.size();
}

void JsonLineWriter::appendPlainString(std::string_view text)
{
    char *out = room(text.size() + 2);
    char *const start = out;
    *out++ = '"';
    out = copied(out, text);
    *out++ = '"';
    m_used += static_cast<std::size_t>(out - start);
}

void JsonLineWriter::appendString(std::string_view text)
{
    if (isPlainAscii(text)) {
        appendPlainString(text);
        return;
    }
    appendRaw(nlohmann::json(std::string(text))
                  .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}
