/*
 * Hands out and drops holds on an object's tracking record; each successful getAndRef must be
 * matched by one deref.
 */
#include <zu/core/ZTrackingRecord.h>

#include <zu/core/ZObject.h>

ZTrackingRecord *ZTrackingRecord::getAndRef(const ZObject *object)
{
    if (!object)
        return nullptr;
    ZTrackingRecord *record = object->trackingRecord();
    record->ref();
    return record;
}

bool ZTrackingRecord::deref()
{
    // Acquire-release ordering makes the other holders' earlier writes visible to the thread that
    // deletes.
    if (m_holds.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete this;
        return false;
    }
    return true;
}
