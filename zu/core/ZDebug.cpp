/*
 * Gathers streamed values into one text and hands it to zMessageOutput when the object is
 * destroyed. Every operator<< turns its value into text and passes it to appendRaw, which
 * separates the parts. ZString values are quoted and escaped, while C strings go in as they are.
 */
#include <zu/core/ZDebug.h>

#include <charconv>

namespace {

template <class Integer> std::string integerText(Integer value)
{
    char buffer[32];
    // to_chars adds no terminator, so its end pointer bounds the text; a 64-bit integer needs at
    // most 20 characters.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace

ZDebug::ZDebug(ZtMsgType type, const ZLoggingCategory &category)
    : m_type(type), m_category(category)
{}

ZDebug::~ZDebug()
{
    // Checked again here, so that a ZDebug made without the macros obeys the rules too.
    if (m_category.isEnabled(m_type))
        zMessageOutput(m_type, m_category.categoryName(), m_text);
}

ZDebug &ZDebug::appendRaw(const std::string &part)
{
    // The test is on the gathered text, so leading empty parts add no space.
    if (!m_text.empty())
        m_text += ' ';
    m_text += part;
    return *this;
}

ZDebug &ZDebug::operator<<(const char *text)
{
    // Building a std::string from a null pointer is undefined, so null gets its own text.
    return appendRaw(text ? text : "(null)");
}

ZDebug &ZDebug::operator<<(const ZString &value)
{
    return appendRaw(quoted(value.toStdString()));
}

ZDebug &ZDebug::operator<<(bool value)
{
    return appendRaw(value ? "true" : "false");
}

ZDebug &ZDebug::operator<<(int value)
{
    return appendRaw(integerText(value));
}

ZDebug &ZDebug::operator<<(unsigned value)
{
    return appendRaw(integerText(value));
}

ZDebug &ZDebug::operator<<(long value)
{
    return appendRaw(integerText(value));
}

ZDebug &ZDebug::operator<<(unsigned long value)
{
    return appendRaw(integerText(value));
}

ZDebug &ZDebug::operator<<(long long value)
{
    return appendRaw(integerText(value));
}

ZDebug &ZDebug::operator<<(unsigned long long value)
{
    return appendRaw(integerText(value));
}

ZDebug &ZDebug::operator<<(double value)
{
    return appendRaw(ZString::number(value).toStdString());
}

std::string ZDebug::quoted(const std::string &utf8)
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(utf8.size() + 2);
    out += '"';
    for (const char c : utf8) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass the "< 0x20"
        // test below.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            // Byte 0x1B becomes \x1b: high half 1, low half b.
            if (byte < 0x20 || byte == 0x7F) {
                out += "\\x";
                out += hexDigits[byte >> 4];
                out += hexDigits[byte & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}
