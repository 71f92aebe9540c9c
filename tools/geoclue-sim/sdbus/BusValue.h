#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include <systemd/sd-bus.h>

namespace geosim {

struct ObjectPath
{
    std::string path;
    bool operator==(const ObjectPath &) const = default;
};

struct Timestamp
{
    uint64_t seconds = 0;
    uint64_t microseconds = 0;
    bool operator==(const Timestamp &) const = default;
};

// One property value with the bus type it is served with. The simulator keeps
// values in the type they were given in, so tests can serve a wrong type on
// purpose (a string Latitude, an int32 Speed).
class BusValue
{
public:
    using Storage = std::variant<double, bool, uint8_t, int16_t, uint16_t, int32_t, uint32_t,
                                 int64_t, uint64_t, std::string, ObjectPath, Timestamp>;

    BusValue() : m_value(0.0) {}
    template <typename T>
    requires(!std::is_same_v<std::decay_t<T>, BusValue> && !std::is_pointer_v<std::decay_t<T>>)
        BusValue(T value)
        : m_value(std::move(value))
    {}

    // Reads a variant ('v') at the message's read position. Fails (negative
    // errno, message in *error) for types the simulator does not serve.
    static int read(sd_bus_message *message, BusValue &out);

    // Appends the value as a variant ('v').
    int appendVariant(sd_bus_message *message) const;
    const char *signature() const;
    // A short human-readable form for the call log and --verbose output.
    std::string summary() const;
    // The value as a number, when it is one (for thresholds and track math).
    std::optional<double> number() const;

    const Storage &storage() const { return m_value; }
    // The same type and the same value.
    bool operator==(const BusValue &other) const { return m_value == other.m_value; }
    template <typename T> const T *get() const { return std::get_if<T>(&m_value); }

private:
    Storage m_value;
};

} // namespace geosim
