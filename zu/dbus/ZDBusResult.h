#pragma once

#include <zu/dbus/ZDBusError.h>

#include <utility>
#include <variant>

// What the binding's private code gives back where something can fail: the
// value, or the error that says why there is none. sd-bus's negative errno
// stays at the sd-bus call sites and becomes an error there
// (ZDBusErrorBuffer::fromErrno), so that one kind of failure travels upwards.
template <class T> class ZDBusResult
{
public:
    // By reference, not by value: results are made for every value read, and
    // a by-value parameter would move each once more.
    ZDBusResult(T &&value) : m_state(std::in_place_index<0>, std::move(value)) {}
    ZDBusResult(const T &value) : m_state(std::in_place_index<0>, value) {}
    ZDBusResult(ZDBusError error) : m_state(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_state.index() == 0; }
    // Only when ok().
    const T &value() const { return std::get<0>(m_state); }
    T &value() { return std::get<0>(m_state); }
    // Only when not ok().
    const ZDBusError &error() const { return std::get<1>(m_state); }
    // The value, or `fallback` when there is none.
    T valueOr(T fallback) const & { return ok() ? value() : std::move(fallback); }
    T valueOr(T fallback) && { return ok() ? std::move(value()) : std::move(fallback); }

private:
    std::variant<T, ZDBusError> m_state;
};
