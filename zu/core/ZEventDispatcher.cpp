#include <zu/core/ZEventDispatcher.h>

#include <zu/core/ZEvent.h>
#include <zu/core/ZObject.h>
#include <zu/core/ZTrackingRecord.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

ZEventDispatcher *ZEventDispatcher::instance()
{
    // Never destroyed: objects with static lifetime may unregister during exit.
    thread_local auto *dispatcher = new ZEventDispatcher;
    return dispatcher;
}

ZEventDispatcher::ZEventDispatcher() : m_wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ZEventDispatcher::~ZEventDispatcher()
{
    for (Posted &posted : m_posted) {
        if (posted.record)
            posted.record->deref();
    }
    if (m_wakeFd >= 0)
        close(m_wakeFd);
}

void ZEventDispatcher::postEvent(ZObject *receiver, std::unique_ptr<ZEvent> event)
{
    if (!event)
        return;
    ZTrackingRecord *record = receiver ? ZTrackingRecord::getAndRef(receiver) : nullptr;
    m_posted.push_back(Posted{m_nextSequence++, record, receiver, std::move(event)});
}

void ZEventDispatcher::removePostedEvents(const ZObject *receiver)
{
    std::erase_if(m_posted, [receiver](const Posted &posted) {
        if (posted.receiver != receiver)
            return false;
        if (posted.record)
            posted.record->deref();
        return true;
    });
}

bool ZEventDispatcher::deliverPosted()
{
    // Only what was posted before this round; later posts wait for the next one.
    // A nested loop inside a handler delivers the rest of this round first.
    const std::uint64_t limit = m_nextSequence;
    bool delivered = false;
    while (!m_interrupted && !m_posted.empty() && m_posted.front().sequence < limit) {
        Posted posted = std::move(m_posted.front());
        m_posted.pop_front();
        if (!posted.record) {
            if (posted.event->type() == ZEvent::MetaCall)
                static_cast<ZMetaCallEvent *>(posted.event.get())->run();
        } else if (posted.record->isObjectAlive()) {
            posted.receiver->event(posted.event.get()); // may delete the receiver
        }
        if (posted.record)
            posted.record->deref();
        delivered = true;
    }
    return delivered;
}
