/*
 * Turns failed sd-bus calls into ZDBusError values, preferring the error sd-bus filled in over one
 * built from the returned errno.
 */
#include "ZDBusErrorBuffer.h"

#include <cstring>
#include <string>

ZDBusError ZDBusErrorBuffer::toError(int result, const char *what) const
{
    if (sd_bus_error_is_set(&m_error))
        return ZDBusError(ZString(m_error.name),
                          ZString(m_error.message ? m_error.message : m_error.name));
    return fromErrno(result, what);
}

ZDBusError ZDBusErrorBuffer::fromErrno(int result, const char *what)
{
    // Either sign is accepted: -13 and 13 give the same text.
    const std::string message =
        std::string(what) + ": " + std::strerror(result < 0 ? -result : result);
    return ZDBusError("org.freedesktop.DBus.Error.Failed", ZString(message));
}
