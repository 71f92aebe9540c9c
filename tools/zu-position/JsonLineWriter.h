#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// One JSON object on one line, written straight into a string, byte for byte
// as nlohmann::ordered_json's compact dump() writes the same members: keys in
// the order added, no spaces, numbers in nlohmann's own shortest form, NaN and
// the infinities as null. It builds no value tree, so that a position line
// costs a small fraction of what a tree and its serializer cost.
class JsonLineWriter
{
public:
    // The text of the last number written for one member of a line that is
    // written again and again: a value that stays from line to line (an
    // accuracy, an altitude) is copied instead of formatted anew. The same
    // bits always give the same text.
    struct NumberMemo
    {
        uint64_t bits = 0;
        bool known = false;
        uint8_t length = 0;
        char text[32] = {}; // the longest double nlohmann writes has 24 characters
    };

    JsonLineWriter();

    // Keys are the program's own ASCII names and are written unescaped.
    JsonLineWriter &add(std::string_view key, std::string_view text);
    // Text that the program wrote itself in printable ASCII without quotes or
    // backslashes (a date, a type name): written as it is, unchecked.
    JsonLineWriter &addPlain(std::string_view key, std::string_view text);
    JsonLineWriter &add(std::string_view key, double value);
    JsonLineWriter &add(std::string_view key, int64_t value);
    // The same for a member of a line written many times, whose name is a
    // literal: the name is copied in a few moves, the number through `last`.
    template <std::size_t N>
    JsonLineWriter &add(const char (&key)[N], double value, NumberMemo &last)
    {
        beginKnownMember(key);
        appendNumber(value, last);
        return *this;
    }
    template <std::size_t N> JsonLineWriter &addPlain(const char (&key)[N], std::string_view text)
    {
        beginKnownMember(key);
        appendPlainString(text);
        return *this;
    }
    // A member whose value is true (the only boolean the program writes).
    JsonLineWriter &addTrue(std::string_view key);
    // The finished line, without a newline; the writer is empty afterwards.
    std::string take();
    // The finished line with its newline, in the writer's own buffer: valid
    // until the next add. The writer is empty afterwards and keeps the buffer,
    // so that a writer kept from line to line allocates nothing.
    std::string_view takeLine();

private:
    void beginMember(std::string_view key);
    // beginMember() for a name whose length is known when the program is built.
    template <std::size_t N> void beginKnownMember(const char (&key)[N])
    {
        constexpr std::size_t length = N - 1;
        char *out = room(length + 4);
        char *const start = out;
        if (!m_empty)
            *out++ = ',';
        m_empty = false;
        *out++ = '"';
        std::memcpy(out, key, length);
        out += length;
        *out++ = '"';
        *out++ = ':';
        m_used += static_cast<std::size_t>(out - start);
    }
    void appendNumber(double value, NumberMemo &last);
    void appendString(std::string_view text);
    void appendPlainString(std::string_view text);
    void appendRaw(std::string_view text);
    // Room for `bytes` more at the end of the line (m_used onwards). The line
    // is written through a pointer rather than appended piece by piece: a
    // position line is many short pieces, and each append checks and copies
    // on its own.
    char *room(std::size_t bytes)
    {
        if (m_line.size() - m_used < bytes)
            grow(bytes);
        return m_line.data() + m_used;
    }
    void grow(std::size_t bytes);

    // Holds m_used bytes of the line; what lies beyond is room, not text.
    std::string m_line;
    std::size_t m_used = 0;
    bool m_empty = true;
};
