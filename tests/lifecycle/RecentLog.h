#pragma once

#include <zu/core/ZLoggingCategory.h>

#include <cstddef>
#include <deque>
#include <string>

// Keeps the framework's last log lines instead of writing them out: thousands
// of sequences log a lot, and only a failing one's lines are worth reading.
class RecentLog
{
public:
    explicit RecentLog(std::size_t capacity);
    ~RecentLog(); // the handler that was there before is back
    RecentLog(const RecentLog &) = delete;
    RecentLog &operator=(const RecentLog &) = delete;

    void clear() { m_lines.clear(); }
    void print(const char *prefix) const; // to stderr

private:
    std::size_t m_capacity;
    std::deque<std::string> m_lines;
    ZMessageHandler m_previous;
};
