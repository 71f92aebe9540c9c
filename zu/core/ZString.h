#pragma once

// Text, UTF-8 inside: from UTF-8 or Latin-1, appended, compared. A plain value;
// any thread.
#include <zu/core/ZExport.h>

#include <cstddef>
#include <string>
#include <string_view>

// Text of the framework: always valid UTF-8 inside. Invalid input sequences are
// replaced by U+FFFD when text enters, so every ZString can go on the bus as is.
class ZU_CORE_EXPORT ZString
{
public:
    ZString() = default;
    ZString(const char *utf8); // NOLINT(google-explicit-constructor): literals read naturally
    explicit ZString(std::string_view utf8);

    static ZString fromUtf8(const char *data, std::ptrdiff_t size = -1);
    static ZString fromUtf8(std::string_view data);
    static ZString fromLatin1(const char *data, std::ptrdiff_t size = -1);

    const std::string &toStdString() const { return m_utf8; }
    const std::string &toUtf8() const { return m_utf8; }
    const char *c_str() const { return m_utf8.c_str(); }

    bool isEmpty() const { return m_utf8.empty(); }
    std::size_t size() const { return m_utf8.size(); } // in bytes

    ZString &append(const ZString &other);
    ZString &append(const char *utf8);
    ZString &operator+=(const ZString &other) { return append(other); }

    bool startsWith(std::string_view prefix) const;
    bool endsWith(std::string_view suffix) const;

    static ZString number(long long value);
    static ZString number(double value); // shortest text that reads back to the same double

    friend ZString operator+(ZString left, const ZString &right) { return left.append(right); }
    friend bool operator==(const ZString &a, const ZString &b) { return a.m_utf8 == b.m_utf8; }
    friend bool operator!=(const ZString &a, const ZString &b) { return a.m_utf8 != b.m_utf8; }
    friend bool operator<(const ZString &a, const ZString &b) { return a.m_utf8 < b.m_utf8; }

private:
    std::string m_utf8;
};
