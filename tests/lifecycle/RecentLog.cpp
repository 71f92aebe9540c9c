/*
 * Takes the framework's log messages into a bounded queue for as long as the object lives, and
 * prints what is left there on demand.
 */
#include "RecentLog.h"

#include <cstdio>

RecentLog::RecentLog(std::size_t capacity) : m_capacity(capacity)
{
    m_previous = zInstallMessageHandler([this](ZtMsgType level, const char *category,
                                               const std::string &text) {
        static constexpr const char *levels = "DWCFI";
        const auto index = static_cast<unsigned>(level);
        const char mark = index <= 4 ? levels[index] : '?';
        m_lines.push_back(std::string(1, mark) + " " + (category ? category : "") + ": " + text);
        // Checked after the append: with a capacity of 50 the 51st line pushes out the first.
        if (m_lines.size() > m_capacity)
            m_lines.pop_front();
    });
}

RecentLog::~RecentLog()
{
    zInstallMessageHandler(m_previous);
}

void RecentLog::print(const char *prefix) const
{
    for (const std::string &line : m_lines)
        std::fprintf(stderr, "%s%s\n", prefix, line.c_str());
}
