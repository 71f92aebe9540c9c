/*
 * Keeps the log's ring of calls: record() picks a slot, adding slots to the vector only until
 * there are `capacity` of them, and cuts long texts through shortened().
 */
#include "control/CallLog.h"

namespace geosim {

namespace {

// `out` = CallLog::shortened(`text`), in the storage `out` already has.
void assignShortened(std::string &out, std::string_view text)
{
    if (text.size() <= CallLog::longestText)
        out.assign(text);
    else
        out = CallLog::shortened(text);
}

} // namespace

std::string CallLog::shortened(std::string_view text)
{
    if (text.size() <= longestText)
        return std::string(text);
    std::size_t cut = longestText;
    // Steps back over UTF-8 continuation bytes. A three-byte character at bytes 255 to 257 of a
    // 300-byte text moves the cut from 256 to 255, and 45 more bytes are reported.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(text.substr(0, cut)) + "... (" + std::to_string(text.size() - cut) +
           " more bytes)";
}

void CallLog::record(std::string_view sender, std::string_view member, std::string_view arguments)
{
    if (m_size == capacity) {
        // Full: the oldest slot takes the new call.
        m_oldest = (m_oldest + 1) % capacity;
        --m_size;
    } else if (m_oldest + m_size == m_slots.size()) {
        // m_oldest is 0 here, as it moves only once all slots exist.
        m_slots.emplace_back();
    }
    Entry &slot = m_slots[(m_oldest + m_size) % m_slots.size()];
    ++m_size;
    slot.sender.assign(sender);
    assignShortened(slot.member, member);
    assignShortened(slot.arguments, arguments);
}

} // namespace geosim
