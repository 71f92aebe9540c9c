#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace geosim {

// The application's calls in arrival order, for tests that count them exactly.
// Control-interface calls and introspection are never recorded. Only the last
// `capacity` calls are kept, and of each its member and arguments only the
// first `longestText` bytes, so that neither a long replay at a high rate nor
// a peer sending huge names can make the simulator grow without bound.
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
    const std::deque<Entry> &entries() const { return m_entries; }
    void clear() { m_entries.clear(); }

    // `text` as logged: whole when short, else its first `longestText` bytes
    // (on a UTF-8 character boundary) and how many more there were.
    static std::string shortened(std::string_view text);

private:
    std::deque<Entry> m_entries;
};

} // namespace geosim
