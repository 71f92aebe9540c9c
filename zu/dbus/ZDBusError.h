#pragma once

// A bus error: its name and message; invalid when there is none. A plain
// value; any thread.

#include <zu/core/ZExport.h>
#include <zu/core/ZString.h>

// A bus error: its name ("org.freedesktop.DBus.Error.AccessDenied") and message.
class ZU_DBUS_EXPORT ZDBusError
{
public:
    ZDBusError() = default;
    ZDBusError(const ZString &name, const ZString &message) : m_name(name), m_message(message) {}

    bool isValid() const { return !m_name.isEmpty(); }
    const ZString &name() const { return m_name; }
    const ZString &message() const { return m_message; }

private:
    ZString m_name;
    ZString m_message;
};
