#include "BusTypes.h"

#include "Timestamp.h"

#include <zu/core/ZMetaType.h>
#include <zu/dbus/ZDBusArgument.h>
#include <zu/dbus/ZDBusObjectPath.h>

#include <atomic>

namespace {

// Constant-initialised, so loading the library runs no code for them.
constinit std::atomic<int> cachedTimestampId{0};
constinit std::atomic<int> cachedObjectPathId{0};
constinit std::atomic<int> cachedArgumentId{0};

// Two first uses racing each other are harmless: the registry gives one id per
// name, so both store the same value.
template <class T> int typeIdOnFirstNeed(std::atomic<int> &cache, const char *name)
{
    int id = cache.load(std::memory_order_acquire);
    if (id != 0)
        return id;
    id = ZMetaType::registerType<T>(name);
    cache.store(id, std::memory_order_release);
    return id;
}

} // namespace

int timestampTypeId()
{
    return typeIdOnFirstNeed<Timestamp>(cachedTimestampId, "Timestamp");
}

int objectPathTypeId()
{
    return typeIdOnFirstNeed<ZDBusObjectPath>(cachedObjectPathId, "ZDBusObjectPath");
}

int argumentTypeId()
{
    return typeIdOnFirstNeed<ZDBusArgument>(cachedArgumentId, "ZDBusArgument");
}
