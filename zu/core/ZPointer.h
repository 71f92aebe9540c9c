#pragma once

/// \file
/// A guarded pointer: reads null once its object is gone, by any path. It
/// never owns the object. Thread: use it on the thread that made it; nothing in it is locked.

#include <zu/core/ZTrackingRecord.h>

#include <utility>

/// A guarded pointer to a ZObject: it reads null once the object is gone, by
/// whatever path it went (deleted by its parent, deleteLater, delete from inside
/// a signal). It never owns the object. For code that must learn whether an
/// object survived a call (an emission may delete it). Use it on the thread that
/// made it.
template <class T> class ZPointer
{
public:
    /// A null pointer.
    ZPointer() = default;
    /// A pointer that guards `object` (null: a null pointer).
    ZPointer(T *object) { reset(object); } // NOLINT(google-explicit-constructor)
    /// Guards the same object.
    ZPointer(const ZPointer &other) : m_record(other.m_record), m_object(other.m_object)
    {
        if (m_record)
            m_record->ref();
    }
    /// Takes over `other`'s guard; `other` reads null.
    ZPointer(ZPointer &&other) noexcept
        : m_record(std::exchange(other.m_record, nullptr)),
          m_object(std::exchange(other.m_object, nullptr))
    {}
    /// Guards the same object as `other`.
    ZPointer &operator=(const ZPointer &other)
    {
        if (this != &other)
            reset(other.data());
        return *this;
    }
    /// Exchanges the guards.
    ZPointer &operator=(ZPointer &&other) noexcept
    {
        std::swap(m_record, other.m_record);
        std::swap(m_object, other.m_object);
        return *this;
    }
    /// Guards `object` instead.
    ZPointer &operator=(T *object)
    {
        reset(object);
        return *this;
    }
    /// Drops the guard; the object is left alone.
    ~ZPointer() { release(); }

    /// The object; null once it is gone (from the start of its destruction).
    // The analyser does not model the record's atomic flag, so it takes a deleted object's
    // pointer for returned here; the flag is cleared before the object is freed.
    // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDelete)
    T *data() const { return m_record && m_record->isObjectAlive() ? m_object : nullptr; }
    /// data().
    T *get() const { return data(); }
    /// data().
    T *operator->() const { return data(); }
    /// The object; it must still exist.
    T &operator*() const { return *data(); }
    /// data().
    operator T *() const { return data(); } // NOLINT(google-explicit-constructor)
    /// Whether it reads null.
    bool isNull() const { return data() == nullptr; }
    /// Guards nothing from now on.
    void clear() { reset(nullptr); }

private:
    void reset(T *object)
    {
        ZTrackingRecord *record = object ? ZTrackingRecord::getAndRef(object) : nullptr;
        release();
        m_record = record;
        m_object = object;
    }
    void release()
    {
        if (m_record)
            m_record->deref();
        m_record = nullptr;
        m_object = nullptr;
    }

    ZTrackingRecord *m_record = nullptr;
    T *m_object = nullptr;
};
