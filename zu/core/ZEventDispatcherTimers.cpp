// The timer part of ZEventDispatcher: a min-heap on (deadline, id) with the
// callbacks kept apart, so that unregistering is a lookup and stale heap
// entries are skipped when they come up.
#include <zu/core/ZEventDispatcher.h>

#include <algorithm>

namespace {

template <class Callbacks> auto findCallback(Callbacks &callbacks, ZEventDispatcher::TimerId id)
{
    auto it = std::lower_bound(callbacks.begin(), callbacks.end(), id,
                               [](const auto &entry, auto key) { return entry.first < key; });
    return it != callbacks.end() && it->first == id ? it : callbacks.end();
}

} // namespace

ZEventDispatcher::TimerId ZEventDispatcher::registerTimer(Clock::time_point deadline,
                                                          std::function<void()> onFire)
{
    const TimerId id = m_nextTimerId++;
    m_timerHeap.push_back(Timer{deadline, id});
    std::push_heap(m_timerHeap.begin(), m_timerHeap.end(), std::greater<>());
    m_timerCallbacks.emplace_back(id, std::move(onFire)); // ids only grow: stays sorted
    return id;
}

void ZEventDispatcher::unregisterTimer(TimerId id)
{
    const auto it = findCallback(m_timerCallbacks, id);
    if (it == m_timerCallbacks.end())
        return;
    m_timerCallbacks.erase(it);
    if (m_timerHeap.size() > 2 * m_timerCallbacks.size() + 32)
        compactTimerHeap();
}

void ZEventDispatcher::compactTimerHeap()
{
    std::erase_if(m_timerHeap, [this](const Timer &timer) {
        return findCallback(m_timerCallbacks, timer.id) == m_timerCallbacks.end();
    });
    std::make_heap(m_timerHeap.begin(), m_timerHeap.end(), std::greater<>());
}

bool ZEventDispatcher::fireDueTimers()
{
    const Clock::time_point now = Clock::now();
    std::vector<TimerId> due;
    while (!m_timerHeap.empty() && m_timerHeap.front().deadline <= now) {
        std::pop_heap(m_timerHeap.begin(), m_timerHeap.end(), std::greater<>());
        due.push_back(m_timerHeap.back().id);
        m_timerHeap.pop_back();
    }
    bool fired = false;
    for (const TimerId id : due) {
        // A callback may have unregistered a later one of this round.
        const auto it = findCallback(m_timerCallbacks, id);
        if (it == m_timerCallbacks.end())
            continue;
        std::function<void()> onFire = std::move(it->second);
        m_timerCallbacks.erase(it);
        onFire();
        fired = true;
    }
    return fired;
}

std::optional<ZEventDispatcher::Clock::time_point> ZEventDispatcher::nextDeadline()
{
    // Entries of unregistered timers are dropped once they reach the top.
    while (!m_timerHeap.empty()) {
        if (findCallback(m_timerCallbacks, m_timerHeap.front().id) != m_timerCallbacks.end())
            return m_timerHeap.front().deadline;
        std::pop_heap(m_timerHeap.begin(), m_timerHeap.end(), std::greater<>());
        m_timerHeap.pop_back();
    }
    return std::nullopt;
}
