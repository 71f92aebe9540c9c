/*
 * Asks the registry for a type name until one look-up succeeds, then answers from the atomic
 * cache.
 */
#include <zu/core/ZCachedTypeId.h>

#include <zu/core/ZMetaType.h>

int ZCachedTypeId::resolve(const char *normalizedName) const
{
    int id = m_id.load(std::memory_order_acquire);
    if (id != ZMetaType::UnknownType)
        return id;
    id = ZMetaType::type(normalizedName);
    if (id != ZMetaType::UnknownType)
        m_id.store(id, std::memory_order_release);
    return id;
}
