#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace geosim {

// The application's calls in arrival order, for tests that count them exactly.
// Control-interface calls and introspection are never recorded.
class CallLog
{
public:
    struct Entry
    {
        std::string sender;
        std::string member;
        std::string arguments;
    };

    void record(std::string_view sender, std::string_view member, std::string arguments);
    const std::vector<Entry> &entries() const { return m_entries; }
    void clear() { m_entries.clear(); }

private:
    std::vector<Entry> m_entries;
};

} // namespace geosim
