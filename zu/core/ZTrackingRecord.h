#pragma once

/// \file
/// The shared record that guarded pointers and queued deliveries hold to see
/// whether an object is still alive. Reference-counted; the counts are atomic,
/// the object behind it belongs to its thread.
#include <zu/core/ZExport.h>

#include <atomic>

class ZObject;

/// The record that guarded pointers hold on an object: it outlives the object and
/// says whether the object still exists. Reference counted by holds; the object
/// itself keeps one hold until it is destroyed. Freed when the last hold is dropped.
class ZU_CORE_EXPORT ZTrackingRecord
{
public:
    /// The object's record (made on first need) with one hold taken for the caller.
    static ZTrackingRecord *getAndRef(const ZObject *object);

    /// Takes one more hold.
    void ref() { m_holds.fetch_add(1, std::memory_order_relaxed); }
    /// Drops one hold; frees the record with the last one. Returns false when it
    /// freed it.
    bool deref();

    /// Whether the object still exists (false from the start of its destruction).
    bool isObjectAlive() const { return m_alive.load(std::memory_order_acquire); }
    /// The number of holds, the object's own included while it lives.
    int holdCount() const { return m_holds.load(std::memory_order_relaxed); }

private:
    friend class ZObject;
    ZTrackingRecord() = default;
    void markDestroyed() { m_alive.store(false, std::memory_order_release); }

    std::atomic<int> m_holds{1}; ///< the object's own hold
    std::atomic<bool> m_alive{true};
};
