#pragma once

/// \file
/// Text, UTF-8 inside: from UTF-8 or Latin-1, appended, compared. A plain value;
/// any thread.
#include <zu/core/ZExport.h>

#include <cstddef>
#include <string>
#include <string_view>

/// Text of the framework: always valid UTF-8 inside. Invalid input sequences are
/// replaced by U+FFFD when text enters, so every ZString can go on the bus or
/// into a log as is. A plain value; copies are independent, any thread.
class ZU_CORE_EXPORT ZString
{
public:
    /// The empty string.
    ZString() = default;
    /// Text from UTF-8 (null: empty), so that literals read naturally.
    ZString(const char *utf8); // NOLINT(google-explicit-constructor): literals read naturally
    /// Text from UTF-8 bytes, which may hold NUL.
    explicit ZString(std::string_view utf8);

    /// Text from `size` bytes of UTF-8 (up to the terminating NUL when -1).
    static ZString fromUtf8(const char *data, std::ptrdiff_t size = -1);
    /// Text from UTF-8 bytes.
    static ZString fromUtf8(std::string_view data);
    /// Text from `size` bytes of Latin-1 (up to the terminating NUL when -1).
    static ZString fromLatin1(const char *data, std::ptrdiff_t size = -1);

    /// The UTF-8 bytes.
    const std::string &toStdString() const { return m_utf8; }
    /// The UTF-8 bytes.
    const std::string &toUtf8() const { return m_utf8; }
    /// The UTF-8 bytes, NUL-terminated; valid while the string is not changed.
    const char *c_str() const { return m_utf8.c_str(); }

    /// Whether it has no characters.
    bool isEmpty() const { return m_utf8.empty(); }
    /// The length in bytes of UTF-8, not in characters.
    std::size_t size() const { return m_utf8.size(); }

    /// Appends `other`.
    ZString &append(const ZString &other);
    /// Appends UTF-8 text (invalid sequences replaced).
    ZString &append(const char *utf8);
    /// Appends `other`.
    ZString &operator+=(const ZString &other) { return append(other); }

    /// Whether the bytes begin with `prefix`.
    bool startsWith(std::string_view prefix) const;
    /// Whether the bytes end with `suffix`.
    bool endsWith(std::string_view suffix) const;

    /// The decimal text of `value`.
    static ZString number(long long value);
    /// The shortest text that reads back to the same double ("52.52").
    static ZString number(double value);

    /// The two joined.
    friend ZString operator+(ZString left, const ZString &right) { return left.append(right); }
    /// The same bytes.
    friend bool operator==(const ZString &a, const ZString &b) { return a.m_utf8 == b.m_utf8; }
    /// Not the same bytes.
    friend bool operator!=(const ZString &a, const ZString &b) { return a.m_utf8 != b.m_utf8; }
    /// Byte-wise order (which is code-point order for UTF-8).
    friend bool operator<(const ZString &a, const ZString &b) { return a.m_utf8 < b.m_utf8; }

private:
    std::string m_utf8;
};
