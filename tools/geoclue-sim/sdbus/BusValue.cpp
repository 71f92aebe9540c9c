/*
 * Carries single values between D-Bus variants and a C++ variant without losing their bus type.
 * Reading looks at the signature inside the message's variant and stores the value in the matching
 * alternative of Storage. The index of that alternative later gives the signature back, so a value
 * is written with the type it was read with. The text and number forms are made from the same
 * stored value by visiting it.
 */
#include "sdbus/BusValue.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace geosim {

namespace {

// T must have exactly the size sd-bus writes for `type`, as the call stores through an untyped
// pointer. `out` changes only on success.
template <typename T> int readBasic(sd_bus_message *message, char type, BusValue &out)
{
    T value{};
    const int r = sd_bus_message_read_basic(message, type, &value);
    if (r >= 0)
        out = BusValue(value);
    return r;
}

// sd-bus lends a pointer into the message for both types; the copy made here lets the value
// outlive the message.
int readString(sd_bus_message *message, char type, BusValue &out)
{
    const char *text = nullptr;
    const int r = sd_bus_message_read_basic(message, type, &text);
    if (r < 0)
        return r;
    if (type == 'o')
        out = BusValue(ObjectPath{text});
    else
        out = BusValue(std::string(text));
    return r;
}

// Expects the message to be inside the variant already, with `contents` as the signature found
// there.
int readContents(sd_bus_message *message, const char *contents, BusValue &out)
{
    // Compared before the length check below, which would refuse this four-character signature.
    if (std::strcmp(contents, "(tt)") == 0) {
        Timestamp stamp;
        const int r = sd_bus_message_read(message, "(tt)", &stamp.seconds, &stamp.microseconds);
        if (r >= 0)
            out = BusValue(stamp);
        return r;
    }
    // Refuses the other containers, such as "as" or "a{sv}".
    if (std::strlen(contents) != 1)
        return -EINVAL;
    switch (contents[0]) {
    case 'd':
        return readBasic<double>(message, 'd', out);
    case 'b': {
        // sd-bus writes a boolean as an int, so a bool as the target would be overrun.
        int flag = 0;
        const int r = sd_bus_message_read_basic(message, 'b', &flag);
        if (r >= 0)
            out = BusValue(flag != 0);
        return r;
    }
    case 'y':
        return readBasic<uint8_t>(message, 'y', out);
    case 'n':
        return readBasic<int16_t>(message, 'n', out);
    case 'q':
        return readBasic<uint16_t>(message, 'q', out);
    case 'i':
        return readBasic<int32_t>(message, 'i', out);
    case 'u':
        return readBasic<uint32_t>(message, 'u', out);
    case 'x':
        return readBasic<int64_t>(message, 'x', out);
    case 't':
        return readBasic<uint64_t>(message, 't', out);
    case 's':
    case 'o':
        return readString(message, contents[0], out);
    default:
        return -EINVAL;
    }
}

// Joins several lambdas into one visitor. An exact parameter type wins over a generic `auto` one,
// so the visitors below name the special types and leave the rest to the generic lambda.
template <class... Ts> struct Overloaded : Ts...
{
    using Ts::operator()...;
};
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace

// Peeks at the type, enters the variant, reads the value and leaves again, so that a success puts
// the read position after the variant. When the value can't be read the position stays inside the
// variant.
int BusValue::read(sd_bus_message *message, BusValue &out)
{
    const char *contents = nullptr;
    int r = sd_bus_message_peek_type(message, nullptr, &contents);
    // A result of 0 means there is nothing to read. It becomes an error here, as callers would
    // take 0 for success.
    if (r <= 0)
        return r < 0 ? r : -EINVAL;
    r = sd_bus_message_enter_container(message, 'v', contents);
    if (r <= 0)
        return r < 0 ? r : -EINVAL;
    r = readContents(message, contents, out);
    if (r < 0)
        return r;
    return sd_bus_message_exit_container(message);
}

const char *BusValue::signature() const
{
    // Must keep the order of Storage's alternatives: a uint32_t is alternative 6 and entry 6 is
    // "u". A new alternative needs its entry at the same place.
    static constexpr const char *signatures[] = {"d", "b", "y", "n", "q", "i",
                                                 "u", "x", "t", "s", "o", "(tt)"};
    return signatures[m_value.index()];
}

int BusValue::appendVariant(sd_bus_message *message) const
{
    // Container and basic appends: sd_bus_message_append would parse a format
    // string for every value, and values go out with every reply and signal.
    const char *sig = signature();
    int r = sd_bus_message_open_container(message, 'v', sig);
    if (r < 0)
        return r;
    // The generic lambda serves the plain numbers, whose signature is one character, sig[0], and
    // whose memory sd-bus reads directly.
    r = std::visit(
        Overloaded{
            [&](bool v) {
                // sd-bus reads an int for 'b', so the bool is widened first.
                const int flag = v;
                return sd_bus_message_append_basic(message, 'b', &flag);
            },
            [&](const std::string &v) {
                return sd_bus_message_append_basic(message, 's', v.c_str());
            },
            [&](const ObjectPath &v) {
                return sd_bus_message_append_basic(message, 'o', v.path.c_str());
            },
            [&](const Timestamp &v) {
                // A struct is opened as type 'r' with its members' types alone, without the
                // parentheses that signature() has. After a failure the remaining steps are
                // skipped.
                int t = sd_bus_message_open_container(message, 'r', "tt");
                if (t >= 0)
                    t = sd_bus_message_append_basic(message, 't', &v.seconds);
                if (t >= 0)
                    t = sd_bus_message_append_basic(message, 't', &v.microseconds);
                return t < 0 ? t : sd_bus_message_close_container(message);
            },
            [&](const auto &v) { return sd_bus_message_append_basic(message, sig[0], &v); },
        },
        m_value);
    return r < 0 ? r : sd_bus_message_close_container(message);
}

std::string BusValue::summary() const
{
    // The last lambda prints a uint8_t as a number: 65 gives "65", not "A".
    return std::visit(Overloaded{
                          [](bool v) { return std::string(v ? "true" : "false"); },
                          [](const std::string &v) { return v; },
                          [](const ObjectPath &v) { return v.path; },
                          [](const Timestamp &v) {
                              // Two 64-bit numbers of up to 20 digits, four characters around them
                              // and the terminator need 45 bytes.
                              char text[48];
                              std::snprintf(text, sizeof text, "(%llu, %llu)",
                                            static_cast<unsigned long long>(v.seconds),
                                            static_cast<unsigned long long>(v.microseconds));
                              return std::string(text);
                          },
                          [](double v) {
                              char text[32];
                              // 17 significant digits identify a double exactly, so 0.1 shows as
                              // 0.10000000000000001.
                              std::snprintf(text, sizeof text, "%.17g", v);
                              return std::string(text);
                          },
                          [](auto v) { return std::to_string(v); },
                      },
                      m_value);
}

std::optional<double> BusValue::number() const
{
    // A bool is named here because the generic lambda would turn true into 1.
    return std::visit(Overloaded{
                          [](bool) { return std::optional<double>(); },
                          [](const std::string &) { return std::optional<double>(); },
                          [](const ObjectPath &) { return std::optional<double>(); },
                          [](const Timestamp &) { return std::optional<double>(); },
                          [](auto v) { return std::optional<double>(static_cast<double>(v)); },
                      },
                      m_value);
}

} // namespace geosim
