// The root-object holder behind zu_plugin_instance.
#include "PluginEntryPoints.h"
#include "ZGeoPositionInfoSourceFactoryGeoclue2.h"

#include <zu/core/ZTrackingRecord.h>

#include <mutex>
#include <utility>

namespace {

// A guarded pointer to the root object that never owns it: the object's
// tracking record (one hold) and its address.
struct InstanceHolder
{
    InstanceHolder() = default;
    InstanceHolder(const InstanceHolder &) = delete;
    InstanceHolder &operator=(const InstanceHolder &) = delete;
    // Runs when the library is unloaded or the process ends: drops the hold,
    // leaves the root object to the host.
    ~InstanceHolder()
    {
        if (record)
            record->deref();
    }

    bool holdsLiveObject() const { return record && record->isObjectAlive() && object; }

    ZTrackingRecord *record = nullptr;
    ZObject *object = nullptr;
    // Two threads that ask first at the same moment must not both make a
    // root object: one would be lost, and the holder torn between them.
    std::mutex making;
};

InstanceHolder &instanceHolder()
{
    // Made (and its release registered) once, thread-safely, on the first call;
    // a function-local static, so that loading the library runs no code.
    static InstanceHolder holder;
    return holder;
}

} // namespace

ZObject *zu_plugin_instance()
{
    InstanceHolder &holder = instanceHolder();
    const std::lock_guard<std::mutex> lock(holder.making);
    if (!holder.holdsLiveObject()) {
        // The host decides when the root object goes; the holder only watches it.
        auto *object = new ZGeoPositionInfoSourceFactoryGeoclue2;
        ZTrackingRecord *record = ZTrackingRecord::getAndRef(object);
        ZTrackingRecord *previous = std::exchange(holder.record, record);
        holder.object = object;
        if (previous)
            previous->deref();
    }
    return holder.object;
}
