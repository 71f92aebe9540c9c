#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace geosim {

// The application's calls in arrival order, for tests that count them exactly.
// Control-interface calls and introspection are never recorded. Only the last
// `capacity` calls are kept, and of each its member and arguments only the
// first `longestText` bytes, so that neither a long replay at a high rate nor
// a peer sending huge names can make the simulator grow without bound.
//
// Every call of the application is recorded, so a record costs no allocation
// once the log has been full (or cleared): the slots are a ring whose strings
// keep their storage and are overwritten in place.
class CallLog
{
public:
    static constexpr std::size_t capacity = 4096;
    static constexpr std::size_t longestText = 256;

    struct Entry
    {
        std::string sender;
        std::string member;
        std::string arguments;
    };

    void record(std::string_view sender, std::string_view member, std::string_view arguments);
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // The `index`th call kept, from the oldest on.
    const Entry &at(std::size_t index) const
    {
        return m_slots[(m_oldest + index) % m_slots.size()];
    }
    const Entry &newest() const { return at(m_size - 1); }
    void clear()
    {
        m_oldest = 0;
        m_size = 0;
    }

    // `text` as logged: whole when short, else its first `longestText` bytes
    // (on a UTF-8 character boundary) and how many more there were.
    static std::string shortened(std::string_view text);

private:
    std::vector<Entry> m_slots; // grows to `capacity`, then reused
    std::size_t m_oldest = 0;
    std::size_t m_size = 0;
};

} // namespace geosim
