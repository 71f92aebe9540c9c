#pragma once

// A guarded pointer: reads null once its object is gone, by any path. It
// never owns the object. Thread: use it on the thread that made it; nothing in it is locked.

#include <zu/core/ZTrackingRecord.h>

#include <utility>

// A guarded pointer: reads null once the object is gone, by whatever path it went.
// Never owns the object.
template <class T> class ZPointer
{
public:
    ZPointer() = default;
    ZPointer(T *object) { reset(object); } // NOLINT(google-explicit-constructor)
    ZPointer(const ZPointer &other) : m_record(other.m_record), m_object(other.m_object)
    {
        if (m_record)
            m_record->ref();
    }
    ZPointer(ZPointer &&other) noexcept
        : m_record(std::exchange(other.m_record, nullptr)),
          m_object(std::exchange(other.m_object, nullptr))
    {}
    ZPointer &operator=(const ZPointer &other)
    {
        if (this != &other)
            reset(other.data());
        return *this;
    }
    ZPointer &operator=(ZPointer &&other) noexcept
    {
        std::swap(m_record, other.m_record);
        std::swap(m_object, other.m_object);
        return *this;
    }
    ZPointer &operator=(T *object)
    {
        reset(object);
        return *this;
    }
    ~ZPointer() { release(); }

    // The analyser does not model the record's atomic flag, so it takes a deleted object's
    // pointer for returned here; the flag is cleared before the object is freed.
    // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDelete)
    T *data() const { return m_record && m_record->isObjectAlive() ? m_object : nullptr; }
    T *get() const { return data(); }
    T *operator->() const { return data(); }
    T &operator*() const { return *data(); }
    operator T *() const { return data(); } // NOLINT(google-explicit-constructor)
    bool isNull() const { return data() == nullptr; }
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
