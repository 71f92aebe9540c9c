#pragma once

#include "ZDBusHandle.h"

#include <cstddef>
#include <vector>

// The received messages of one signal that wait for their delivery, oldest
// first, at most `limit` of them. A vector read from a moving front rather
// than a deque: a deque allocates even while empty, and a proxy keeps one
// backlog per limited signal for its whole life; this one allocates only once
// something waits, and a steady stream of one signal at a time reuses that.
class ZDBusSignalBacklog
{
public:
    std::size_t limit = 0;
    std::size_t dropped = 0;
    // One delivery at a time is posted to the loop, and the next only when it
    // runs: timers and other events then come between two deliveries, however
    // long each one takes.
    bool deliveryPosted = false;

    bool empty() const { return m_front == m_messages.size(); }
    std::size_t size() const { return m_messages.size() - m_front; }

    void push(ZDBusMessageHandle message)
    {
        if (empty()) {
            m_messages.clear();
            m_front = 0;
        } else if (m_front > 0 && m_messages.size() == m_messages.capacity()) {
            // Taken ones are moved out first rather than growing past what waits.
            m_messages.erase(m_messages.begin(),
                             m_messages.begin() + static_cast<std::ptrdiff_t>(m_front));
            m_front = 0;
        }
        m_messages.push_back(std::move(message));
    }

    // The oldest waiting message; the backlog must not be empty.
    ZDBusMessageHandle takeOldest() { return std::move(m_messages[m_front++]); }

    // Every waiting message but the newest goes, counted as dropped.
    void dropAllButNewest()
    {
        while (size() > 1) {
            takeOldest();
            ++dropped;
        }
    }

private:
    std::vector<ZDBusMessageHandle> m_messages; // those before m_front are taken
    std::size_t m_front = 0;
};
