/*
 * Stores a value with its type id and converts between built-in types. Numbers live inside the
 * m_data union, while strings and other types sit on the heap, made and destroyed through
 * ZMetaType and owned by exactly one variant. Conversions go through converted: numberOf widens
 * the held value to a Number, numberAs checks it against the target's range, and a failure comes
 * back as an invalid variant. The typed getters, convert and canConvert rest on that path. m_type
 * decides which union member is read, so the two must change together.
 */
#include <zu/core/ZVariant.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace {

bool isInlineType(int id)
{
    // Relies on the numeric ids being contiguous from Bool to Double. The range must match the
    // inline cases of the constructor and constData, or a number would be freed as a pointer.
    return id >= ZMetaType::Bool && id <= ZMetaType::Double;
}

// A built-in number read out in one of three widest forms, so that each
// conversion needs only one range check.
struct Number
{
    enum Kind
    {
        Signed,
        Unsigned,
        Floating
    } kind = Signed;
    int64_t s = 0;
    uint64_t u = 0;
    double d = 0;
};

std::optional<int64_t> roundedToSigned(double value, double lowest, double highestExclusive)
{
    // Must come first: NaN makes both comparisons below false and would reach the cast, which is
    // undefined for it.
    if (!std::isfinite(value))
        return std::nullopt;
    // Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3. The range is tested after
    // rounding, so 2147483647.4 still fits an int and 2147483647.5 does not.
    const double rounded = std::round(value);
    if (rounded < lowest || rounded >= highestExclusive)
        return std::nullopt;
    return static_cast<int64_t>(rounded);
}

std::optional<uint64_t> roundedToUnsigned(double value, double highestExclusive)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double rounded = std::round(value);
    // -0.4 rounds to negative zero, which is not below 0, and gives 0; -0.5 rounds to -1 and
    // fails.
    if (rounded < 0 || rounded >= highestExclusive)
        return std::nullopt;
    return static_cast<uint64_t>(rounded);
}

// The number as an int64 within [low, high], or nothing when it does not fit.
// high + 1 as a double, for a high of the form 2^n - 1: halved first, so that
// the sum cannot overflow, and exact because the result is a power of two.
template <class T> double exclusiveBound(T high)
{
    // For int32_t, 2147483647 / 2 + 1 is 1073741824, doubled to 2147483648.0. The int64_t maximum
    // itself has no exact double, hence an exclusive bound of 2^63.
    const T half = high / 2 + 1;
    return static_cast<double>(half) * 2.0;
}

std::optional<int64_t> toSignedIn(const Number &n, int64_t low, int64_t high)
{
    switch (n.kind) {
    case Number::Signed:
        if (n.s < low || n.s > high)
            return std::nullopt;
        return n.s;
    case Number::Unsigned:
        // No test against low is needed, as callers pass a low below zero. high is not negative,
        // so the cast keeps its value.
        if (n.u > static_cast<uint64_t>(high))
            return std::nullopt;
        return static_cast<int64_t>(n.u);
    case Number::Floating:
        return roundedToSigned(n.d, static_cast<double>(low), exclusiveBound(high));
    }
    return std::nullopt;
}

std::optional<uint64_t> toUnsignedIn(const Number &n, uint64_t high)
{
    switch (n.kind) {
    case Number::Signed:
        // The sign is tested before the cast, which would turn -1 into 18446744073709551615 and
        // let it pass as a uint64_t.
        if (n.s < 0 || static_cast<uint64_t>(n.s) > high)
            return std::nullopt;
        return static_cast<uint64_t>(n.s);
    case Number::Unsigned:
        if (n.u > high)
            return std::nullopt;
        return n.u;
    case Number::Floating:
        return roundedToUnsigned(n.d, exclusiveBound(high));
    }
    return std::nullopt;
}

} // namespace

ZVariant::ZVariant(bool value) : m_type(ZMetaType::Bool)
{
    m_data.b = value;
}

ZVariant::ZVariant(int32_t value) : m_type(ZMetaType::Int)
{
    m_data.i32 = value;
}

ZVariant::ZVariant(uint32_t value) : m_type(ZMetaType::UInt)
{
    m_data.u32 = value;
}

ZVariant::ZVariant(int64_t value) : m_type(ZMetaType::LongLong)
{
    m_data.i64 = value;
}

ZVariant::ZVariant(uint64_t value) : m_type(ZMetaType::ULongLong)
{
    m_data.u64 = value;
}

ZVariant::ZVariant(double value) : m_type(ZMetaType::Double)
{
    m_data.d = value;
}

ZVariant::ZVariant(const ZString &value) : ZVariant(ZMetaType::String, &value) {}

ZVariant::ZVariant(const char *utf8) : ZVariant(ZString(utf8)) {}

// The bytes at copy are read as the type that typeId names, so the two must agree. m_type is set
// last: when create returns null, the variant keeps UnknownType and owns nothing.
ZVariant::ZVariant(int typeId, const void *copy)
{
    switch (typeId) {
    case ZMetaType::Bool:
        m_data.b = copy ? *static_cast<const bool *>(copy) : false;
        break;
    case ZMetaType::Int:
        m_data.i32 = copy ? *static_cast<const int32_t *>(copy) : 0;
        break;
    case ZMetaType::UInt:
        m_data.u32 = copy ? *static_cast<const uint32_t *>(copy) : 0;
        break;
    case ZMetaType::LongLong:
        m_data.i64 = copy ? *static_cast<const int64_t *>(copy) : 0;
        break;
    case ZMetaType::ULongLong:
        m_data.u64 = copy ? *static_cast<const uint64_t *>(copy) : 0;
        break;
    case ZMetaType::Double:
        m_data.d = copy ? *static_cast<const double *>(copy) : 0.0;
        break;
    default:
        m_data.ptr = ZMetaType::create(typeId, copy);
        if (!m_data.ptr)
            return; // unknown type: stays invalid
        break;
    }
    m_type = typeId;
}

ZVariant::ZVariant(const ZVariant &other)
{
    if (other.isHeapType()) {
        // A deep copy, so that each variant can destroy its own value. When create fails, m_type
        // stays UnknownType and the destructor frees nothing.
        m_data.ptr = ZMetaType::create(other.m_type, other.m_data.ptr);
        if (m_data.ptr)
            m_type = other.m_type;
    } else {
        m_type = other.m_type;
        m_data = other.m_data;
    }
}

ZVariant::ZVariant(ZVariant &&other) noexcept : m_type(other.m_type), m_data(other.m_data)
{
    // The pointer now belongs to this variant; a source that kept its type would destroy the same
    // value again.
    other.m_type = ZMetaType::UnknownType;
    other.m_data.ptr = nullptr;
}

ZVariant &ZVariant::operator=(const ZVariant &other)
{
    if (this != &other) {
        // The copy is complete before the old value is destroyed, so other may even lie inside the
        // value this variant holds.
        ZVariant copy(other);
        *this = std::move(copy);
    }
    return *this;
}

ZVariant &ZVariant::operator=(ZVariant &&other) noexcept
{
    // Moving onto itself would otherwise destroy the value and then keep its pointer.
    if (this != &other) {
        if (isHeapType())
            ZMetaType::destroy(m_type, m_data.ptr);
        m_type = other.m_type;
        m_data = other.m_data;
        other.m_type = ZMetaType::UnknownType;
        other.m_data.ptr = nullptr;
    }
    return *this;
}

ZVariant::~ZVariant()
{
    // Most variants that end are moved-from or hold a number: nothing to free.
    if (m_type != ZMetaType::UnknownType && !isInlineType(m_type))
        ZMetaType::destroy(m_type, m_data.ptr);
}

void ZVariant::clear()
{
    if (isHeapType())
        ZMetaType::destroy(m_type, m_data.ptr);
    m_type = ZMetaType::UnknownType;
    m_data.u64 = 0;
}

bool ZVariant::isHeapType() const
{
    return m_type != ZMetaType::UnknownType && !isInlineType(m_type);
}

const char *ZVariant::typeName() const
{
    return isValid() ? ZMetaType::typeName(m_type) : nullptr;
}

const void *ZVariant::constData() const
{
    // Inline values are returned as addresses inside this object, so the pointer lasts no longer
    // than the variant and refers to other data after an assignment.
    switch (m_type) {
    case ZMetaType::UnknownType:
        return nullptr;
    case ZMetaType::Bool:
        return &m_data.b;
    case ZMetaType::Int:
        return &m_data.i32;
    case ZMetaType::UInt:
        return &m_data.u32;
    case ZMetaType::LongLong:
        return &m_data.i64;
    case ZMetaType::ULongLong:
        return &m_data.u64;
    case ZMetaType::Double:
        return &m_data.d;
    default:
        return m_data.ptr;
    }
}

void *ZVariant::data()
{
    return const_cast<void *>(constData());
}

bool ZVariant::canConvert(int targetTypeId) const
{
    return converted(targetTypeId).isValid();
}

bool ZVariant::convert(int targetTypeId)
{
    ZVariant result = converted(targetTypeId);
    if (!result.isValid())
        return false;
    *this = std::move(result);
    return true;
}

namespace {

// The built-in number that `variant` holds; nothing for strings, user types
// and the invalid variant.
std::optional<Number> numberOf(const ZVariant &variant)
{
    const void *data = variant.constData();
    Number n{Number::Signed};
    switch (variant.typeId()) {
    case ZMetaType::Bool:
        n.s = *static_cast<const bool *>(data) ? 1 : 0;
        return n;
    case ZMetaType::Int:
        n.s = *static_cast<const int32_t *>(data);
        return n;
    case ZMetaType::LongLong:
        n.s = *static_cast<const int64_t *>(data);
        return n;
    case ZMetaType::UInt:
        n.kind = Number::Unsigned;
        n.u = *static_cast<const uint32_t *>(data);
        return n;
    case ZMetaType::ULongLong:
        n.kind = Number::Unsigned;
        n.u = *static_cast<const uint64_t *>(data);
        return n;
    case ZMetaType::Double:
        n.kind = Number::Floating;
        n.d = *static_cast<const double *>(data);
        return n;
    default:
        return std::nullopt;
    }
}

ZVariant boolOf(const Number &n)
{
    switch (n.kind) {
    case Number::Signed:
        return ZVariant(n.s != 0);
    case Number::Unsigned:
        return ZVariant(n.u != 0);
    case Number::Floating:
        // NaN is neither true nor false here and fails. Other doubles are not rounded, so 0.4 is
        // true although toInt gives 0.
        return std::isnan(n.d) ? ZVariant() : ZVariant(n.d != 0.0);
    }
    return ZVariant();
}

ZVariant doubleOf(const Number &n)
{
    switch (n.kind) {
    case Number::Signed:
        // Does not fail, but integers beyond 2^53 may lose low digits: 9007199254740993 becomes
        // 9007199254740992.
        return ZVariant(static_cast<double>(n.s));
    case Number::Unsigned:
        return ZVariant(static_cast<double>(n.u));
    case Number::Floating:
        return ZVariant(n.d);
    }
    return ZVariant();
}

ZVariant stringOf(const Number &n)
{
    switch (n.kind) {
    case Number::Signed:
        return ZVariant(ZString::number(static_cast<long long>(n.s)));
    case Number::Unsigned: {
        // ZString::number takes a signed count; values above its range are spelled here.
        if (n.u <= static_cast<uint64_t>(std::numeric_limits<long long>::max()))
            return ZVariant(ZString::number(static_cast<long long>(n.u)));
        std::string digits;
        // rest starts above the signed maximum, so at least one digit is written. Remainders come
        // lowest digit first, hence the insertion at the front.
        for (uint64_t rest = n.u; rest != 0; rest /= 10)
            digits.insert(digits.begin(), static_cast<char>('0' + rest % 10));
        return ZVariant(ZString(std::string_view(digits)));
    }
    case Number::Floating:
        return ZVariant(ZString::number(n.d));
    }
    return ZVariant();
}

// `n` as the built-in type `targetTypeId`, within that type's range.
ZVariant numberAs(const Number &n, int targetTypeId)
{
    // The casts cannot cut a value short, because the limits passed are those of the target: an
    // unsigned 3000000000 fails as Int but fits LongLong and UInt.
    switch (targetTypeId) {
    case ZMetaType::Bool:
        return boolOf(n);
    case ZMetaType::Int:
        if (const auto v = toSignedIn(n, std::numeric_limits<int32_t>::min(),
                                      std::numeric_limits<int32_t>::max()))
            return ZVariant(static_cast<int32_t>(*v));
        return ZVariant();
    case ZMetaType::LongLong:
        if (const auto v = toSignedIn(n, std::numeric_limits<int64_t>::min(),
                                      std::numeric_limits<int64_t>::max()))
            return ZVariant(*v);
        return ZVariant();
    case ZMetaType::UInt:
        if (const auto v = toUnsignedIn(n, std::numeric_limits<uint32_t>::max()))
            return ZVariant(static_cast<uint32_t>(*v));
        return ZVariant();
    case ZMetaType::ULongLong:
        if (const auto v = toUnsignedIn(n, std::numeric_limits<uint64_t>::max()))
            return ZVariant(*v);
        return ZVariant();
    case ZMetaType::Double:
        return doubleOf(n);
    case ZMetaType::String:
        return stringOf(n);
    default:
        return ZVariant();
    }
}

} // namespace

ZVariant ZVariant::converted(int targetTypeId) const
{
    if (!isValid())
        return ZVariant();
    // Returns a copy before numberOf is asked, which would reject a string or user type.
    if (m_type == targetTypeId)
        return *this;
    // Strings and user types convert only to themselves.
    const std::optional<Number> n = numberOf(*this);
    if (!n)
        return ZVariant();
    // Must come before numberAs, which sees a Bool as the number 1 or 0 and would spell it that
    // way.
    if (m_type == ZMetaType::Bool && targetTypeId == ZMetaType::String)
        return ZVariant(ZString(m_data.b ? "true" : "false"));
    return numberAs(*n, targetTypeId);
}

namespace {

template <class T> T convertedValue(const ZVariant &variant, bool *ok)
{
    const ZVariant result = variant.converted(ZMetaTypeId<T>::id());
    if (ok)
        *ok = result.isValid();
    // The value is copied out before result is destroyed. A failure gives the same T() as a real
    // zero or empty string, so only ok tells them apart.
    return result.isValid() ? *static_cast<const T *>(result.constData()) : T();
}

} // namespace

bool ZVariant::toBool(bool *ok) const
{
    return convertedValue<bool>(*this, ok);
}

int32_t ZVariant::toInt(bool *ok) const
{
    return convertedValue<int32_t>(*this, ok);
}

uint32_t ZVariant::toUInt(bool *ok) const
{
    return convertedValue<uint32_t>(*this, ok);
}

int64_t ZVariant::toLongLong(bool *ok) const
{
    return convertedValue<int64_t>(*this, ok);
}

uint64_t ZVariant::toULongLong(bool *ok) const
{
    return convertedValue<uint64_t>(*this, ok);
}

double ZVariant::toDouble(bool *ok) const
{
    return convertedValue<double>(*this, ok);
}

ZString ZVariant::toString(bool *ok) const
{
    // Numbers are spelled out and a Bool gives true or false; a user type fails and gives empty
    // text.
    return convertedValue<ZString>(*this, ok);
}

bool operator==(const ZVariant &a, const ZVariant &b)
{
    // No conversion is tried: an Int 1 and a LongLong 1 differ.
    if (a.m_type != b.m_type)
        return false;
    switch (a.m_type) {
    case ZMetaType::UnknownType:
        return true;
    case ZMetaType::Bool:
        return a.m_data.b == b.m_data.b;
    case ZMetaType::Int:
        return a.m_data.i32 == b.m_data.i32;
    case ZMetaType::UInt:
        return a.m_data.u32 == b.m_data.u32;
    case ZMetaType::LongLong:
        return a.m_data.i64 == b.m_data.i64;
    case ZMetaType::ULongLong:
        return a.m_data.u64 == b.m_data.u64;
    case ZMetaType::Double:
        // Ordinary floating comparison: a variant holding NaN is not equal even to itself, and 0.0
        // equals -0.0.
        return a.m_data.d == b.m_data.d;
    case ZMetaType::String:
        return *static_cast<const ZString *>(a.m_data.ptr) ==
               *static_cast<const ZString *>(b.m_data.ptr);
    default:
        // Copies own separate storage, so a user-type variant is not equal to its own copy.
        return a.m_data.ptr == b.m_data.ptr;
    }
}
