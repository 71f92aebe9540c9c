/*
 * Bounds the log in two ways: texts are cut before storing, and the oldest entry makes room for a
 * new one.
 */
#include "CallLog.h"

namespace geosim {

std::string CallLog::shortened(std::string_view text)
{
    if (text.size() <= longestText)
        return std::string(text);
    std::size_t cut = longestText;
    // A three-byte character starting at byte 255 moves the cut from 256 back to 255.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(text.substr(0, cut)) + "... (" + std::to_string(text.size() - cut) +
           " more bytes)";
}

void CallLog::record(std::string_view sender, std::string_view member, std::string_view arguments)
{
    if (m_entries.size() == capacity)
        m_entries.pop_front();
    m_entries.push_back(Entry{std::string(sender), shortened(member), shortened(arguments)});
}

} // namespace geosim
