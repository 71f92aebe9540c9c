#pragma once

/// \file
/// A bus error: its name and message; invalid when there is none. A plain
/// value; any thread.

#include <zu/core/ZExport.h>
#include <zu/core/ZString.h>

/// A bus error: its name ("org.freedesktop.DBus.Error.AccessDenied") and
/// message; invalid when there is none. A plain value; any thread. Programs
/// decide by the name; the message is for people.
class ZU_DBUS_EXPORT ZDBusError
{
public:
    /// No error.
    ZDBusError() = default;
    /// The error `name` with `message`.
    ZDBusError(const ZString &name, const ZString &message) : m_name(name), m_message(message) {}

    /// Whether there is an error.
    bool isValid() const { return !m_name.isEmpty(); }
    /// The error's name; empty when invalid.
    const ZString &name() const { return m_name; }
    /// The text that came with it.
    const ZString &message() const { return m_message; }

private:
    ZString m_name;
    ZString m_message;
};
