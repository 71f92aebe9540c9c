#pragma once

/// \file
/// A value of any built-in or registered type, with conversions between the
/// numeric types that may fail. Owns its value (copied through the registry).
/// A plain value; any thread, one at a time per variant.

#include <zu/core/ZExport.h>
#include <zu/core/ZMetaType.h>
#include <zu/core/ZString.h>

#include <cstdint>
#include <vector>

/// A value of any registered type. Built-in types convert among each other as
/// numbers do (a value that does not fit the target fails); numbers convert to
/// double; nothing converts from a string to a number.
class ZU_CORE_EXPORT ZVariant
{
public:
    ZVariant() = default;
    ///@{

    /// A variant holding `value`.
    ZVariant(bool value);           // NOLINT(google-explicit-constructor)
    ZVariant(int32_t value);        // NOLINT(google-explicit-constructor)
    ZVariant(uint32_t value);       // NOLINT(google-explicit-constructor)
    ZVariant(int64_t value);        // NOLINT(google-explicit-constructor)
    ZVariant(uint64_t value);       // NOLINT(google-explicit-constructor)
    ZVariant(double value);         // NOLINT(google-explicit-constructor)
    ZVariant(const ZString &value); // NOLINT(google-explicit-constructor)
    ZVariant(const char *utf8);     // NOLINT(google-explicit-constructor)
    /// A copy of `copy` (or the type's default value when null) of the registered type.
    /// An unknown id gives an invalid variant.
    ZVariant(int typeId, const void *copy);
    ///@}

    /// A copy: the value is copied through the type registry.
    ZVariant(const ZVariant &other);
    /// Takes `other`'s value; `other` is left invalid.
    ZVariant(ZVariant &&other) noexcept;
    /// Replaces the value with a copy of `other`'s.
    ZVariant &operator=(const ZVariant &other);
    /// Takes `other`'s value; `other` is left invalid.
    ZVariant &operator=(ZVariant &&other) noexcept;
    /// Destroys the value.
    ~ZVariant();

    /// A variant holding a copy of `value`; T must be built in or declared with
    /// Z_DECLARE_METATYPE.
    template <class T> static ZVariant fromValue(const T &value)
    {
        return ZVariant(ZMetaTypeId<T>::id(), &value);
    }

    /// Whether it holds a value.
    bool isValid() const { return m_type != ZMetaType::UnknownType; }
    /// The registry id of the value's type; ZMetaType::UnknownType when invalid.
    int typeId() const { return m_type; }
    /// typeId().
    int userType() const { return m_type; }
    const char *typeName() const; ///< nullptr when invalid

    /// The value itself, read-only; null when invalid.
    const void *constData() const;
    /// The value itself, for the registry's operations and the bus binding; null
    /// when invalid.
    void *data();

    /// Whether this value converts to the type (the value, not only its type, decides:
    /// an int -1 cannot become a uint).
    bool canConvert(int targetTypeId) const;
    /// Converts in place; on failure returns false and leaves the variant unchanged.
    bool convert(int targetTypeId);
    /// The converted value, or an invalid variant when the conversion fails.
    ZVariant converted(int targetTypeId) const;

    ///@{

    /// The value converted to the type named; `*ok` (when given) says whether it
    /// converted. A failed conversion gives zero or an empty string.
    bool toBool(bool *ok = nullptr) const;
    int32_t toInt(bool *ok = nullptr) const;
    uint32_t toUInt(bool *ok = nullptr) const;
    int64_t toLongLong(bool *ok = nullptr) const;
    uint64_t toULongLong(bool *ok = nullptr) const;
    double toDouble(bool *ok = nullptr) const;
    ZString toString(bool *ok = nullptr) const;
    ///@}

    /// The value as T, converted where needed; T's default value when that fails.
    template <class T> T value() const
    {
        const int id = ZMetaTypeId<T>::id();
        if (m_type == id)
            return *static_cast<const T *>(constData());
        ZVariant copy = converted(id);
        if (copy.isValid())
            return *static_cast<const T *>(copy.constData());
        return T();
    }

    /// Same type and equal value (built-ins and strings compare by value, other
    /// types by identity of their storage).
    ZU_CORE_EXPORT friend bool operator==(const ZVariant &a, const ZVariant &b);
    /// Not operator==.
    friend bool operator!=(const ZVariant &a, const ZVariant &b) { return !(a == b); }

private:
    void clear();
    bool isHeapType() const;

    int m_type = ZMetaType::UnknownType;
    union {
        bool b;
        int32_t i32;
        uint32_t u32;
        int64_t i64;
        uint64_t u64;
        double d;
        void *ptr; ///< ZString and user types live on the heap, made by the registry
    } m_data{};
};

/// The values of a bus call's arguments, or of a reply.
using ZVariantList = std::vector<ZVariant>;
