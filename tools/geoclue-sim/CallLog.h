#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace geosim {

// The application's calls in arrival order, for tests that count them exactly.
// Control-interface calls and introspection are never recorded. Only the last
// `capacity` calls are kept, so that a long replay at a high rate cannot make
// the simulator grow without bound.
class CallLog
{
public:
    static constexpr std::size_t capacity = 4096;

    struct Entry
    {
        std::string sender;
        std::string member;
        std::string arguments;
    };

    void record(std::string_view sender, std::string_view member, std::string arguments);
    const std::deque<Entry> &entries() const { return m_entries; }
    void clear() { m_entries.clear(); }

private:
    std::deque<Entry> m_entries;
};

} // namespace geosim
