/*
 * Rewrites characters that a terminal would obey as printable escapes, and separately cuts long
 * text to a bounded length. Bytes below 0x80 are judged alone; higher ones are decoded first,
 * since the other controls take two or three bytes in UTF-8.
 */
#include "TerminalText.h"

#include <cstdint>

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

bool isBidiControl(uint32_t code)
{
    return code == 0x061C || code == 0x200E || code == 0x200F ||
           (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

bool isC1Control(uint32_t code)
{
    return code >= 0x80 && code <= 0x9F;
}

// The code point of a well-formed two- or three-byte sequence at `at`, with its
// length; 0 length for anything else (those bytes pass as they are).
std::pair<uint32_t, std::size_t> codePointAt(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const auto continues = [&](std::size_t i) {
        // The bounds test comes first, so a sequence cut off by the end of the text is not read
        // past it.
        return at + i < text.size() && (byte(i) & 0xC0) == 0x80;
    };
    if ((byte(0) & 0xE0) == 0xC0 && continues(1))
        return {((byte(0) & 0x1Fu) << 6) | (byte(1) & 0x3Fu), 2};
    // For example, E2 80 AE gives 0x2000 | 0 | 0x2E, which is U+202E.
    if ((byte(0) & 0xF0) == 0xE0 && continues(1) && continues(2))
        return {((byte(0) & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu), 3};
    // Four-byte sequences end here too: no control tested for lies above U+FFFF.
    return {0, 0};
}

void appendHex(std::string &out, uint32_t value, int digits)
{
    // Highest digit first: 0x1B with two digits shifts by 4, then 0, giving "1b".
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += hexDigits[(value >> shift) & 0xF];
}

} // namespace

namespace TerminalText {

std::string escaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            appendHex(out, byte, 2);
            ++at;
            continue;
        }
        if (byte >= 0x80) {
            const auto [code, length] = codePointAt(text, at);
            if (length > 0 && (isBidiControl(code) || isC1Control(code))) {
                out += "\\u";
                appendHex(out, code, 4);
                at += length;
                continue;
            }
        }
        out += text[at];
        ++at;
    }
    return out;
}

std::string shortened(const std::string &text)
{
    constexpr std::size_t longest = 400;
    if (text.size() <= longest)
        return text;
    std::size_t cut = longest;
    // text[cut] is the first byte left out; a continuation byte there means the cut would split a
    // character. With a three-byte character at 399, cut moves from 400 to 399.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut) + "... (" + std::to_string(text.size() - cut) + " more bytes)";
}

} // namespace TerminalText
