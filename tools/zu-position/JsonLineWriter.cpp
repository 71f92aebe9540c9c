#include "JsonLineWriter.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>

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
} // namespace

JsonLineWriter::JsonLineWriter()
{
    m_line.reserve(192);
    m_line.push_back('{');
}

JsonLineWriter &JsonLineWriter::add(std::string_view key, std::string_view text)
{
    beginMember(key);
    appendString(text);
    return *this;
}

JsonLineWriter &JsonLineWriter::add(std::string_view key, double value)
{
    beginMember(key);
    if (!std::isfinite(value)) {
        m_line += "null";
        return *this;
    }
    // nlohmann's own formatter (Grisu2 with its layout rules), not
    // std::to_chars: the two choose different digits for about one double in
    // a thousand (52.219773 is "52.219773000000004" in nlohmann's form), and
    // the lines stay byte-identical to what readers have seen so far.
    char digits[64];
    char *end = nlohmann::detail::to_chars(digits, digits + sizeof digits, value);
    m_line.append(digits, end);
    return *this;
}

JsonLineWriter &JsonLineWriter::add(std::string_view key, int64_t value)
{
    beginMember(key);
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    m_line.append(digits, result.ptr);
    return *this;
}

JsonLineWriter &JsonLineWriter::addTrue(std::string_view key)
{
    beginMember(key);
    m_line += "true";
    return *this;
}

std::string JsonLineWriter::take()
{
    m_line.push_back('}');
    std::string line = std::move(m_line);
    m_line.clear();
    m_line.push_back('{');
    m_empty = true;
    return line;
}

void JsonLineWriter::beginMember(std::string_view key)
{
    if (!m_empty)
        m_line.push_back(',');
    m_empty = false;
    m_line.push_back('"');
    m_line.append(key);
    m_line += "\":";
}

void JsonLineWriter::appendString(std::string_view text)
{
    if (isPlainAscii(text)) {
        m_line.push_back('"');
        m_line.append(text);
        m_line.push_back('"');
        return;
    }
    m_line += nlohmann::json(std::string(text))
                  .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
