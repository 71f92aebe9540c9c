#include "CallLog.h"

namespace geosim {

void CallLog::record(std::string_view sender, std::string_view member, std::string arguments)
{
    if (m_entries.size() == capacity)
        m_entries.pop_front();
    m_entries.push_back(Entry{std::string(sender), std::string(member), std::move(arguments)});
}

} // namespace geosim
