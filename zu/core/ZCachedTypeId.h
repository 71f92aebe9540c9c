#pragma once

/// \file
/// A type registry id cached after its first look-up (ZCachedTypeId), for the
/// meta-object tables. Safe to use from any thread.

#include <zu/core/ZExport.h>

#include <atomic>

/// A registry id looked up by its normalized type name once and kept: the
/// registry gives a name the same id for good, so only the first successful
/// look-up pays for the name. A name that is not registered yet is looked up
/// again next time, so that a later registration is still found. Copies take
/// the cached id; the cache is safe to fill from several threads at once.
class ZU_CORE_EXPORT ZCachedTypeId
{
public:
    /// Nothing cached yet.
    ZCachedTypeId() = default;
    /// A copy that takes the cached id.
    ZCachedTypeId(const ZCachedTypeId &other) : m_id(other.m_id.load(std::memory_order_relaxed)) {}
    /// Takes the cached id.
    ZCachedTypeId &operator=(const ZCachedTypeId &other)
    {
        m_id.store(other.m_id.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }

    /// The registry id of `normalizedName`, looked up until it is found and cached
    /// from then on; ZMetaType::UnknownType while the name is not registered.
    int resolve(const char *normalizedName) const;

private:
    mutable std::atomic<int> m_id{0}; ///< 0 is the registry's UnknownType
};
