#pragma once

/// \file
/// A bus object path as a value type of its own, registered by name. A plain
/// value; any thread.

#include <zu/core/ZExport.h>
#include <zu/core/ZMetaType.h>
#include <zu/core/ZString.h>

#include <utility>

/// A bus object path value. Holds any text; isValid() tells whether it is a
/// syntactically valid object path.
class ZU_DBUS_EXPORT ZDBusObjectPath
{
public:
    /// An empty path (not valid).
    ZDBusObjectPath() = default;
    /// The path `path`, as given.
    explicit ZDBusObjectPath(const ZString &path) : m_path(path) {}
    /// The path `path`, as given.
    explicit ZDBusObjectPath(const char *path) : m_path(path) {}

    /// The text.
    const ZString &path() const { return m_path; }
    /// Replaces the text.
    void setPath(const ZString &path) { m_path = path; }
    /// Replaces the text.
    void setPath(ZString &&path) { m_path = std::move(path); }
    /// Whether the text is a syntactically valid object path
    /// ("/org/freedesktop/GeoClue2/Client/1").
    bool isValid() const;

    /// The same text.
    friend bool operator==(const ZDBusObjectPath &a, const ZDBusObjectPath &b)
    {
        return a.m_path == b.m_path;
    }
    /// Not the same text.
    friend bool operator!=(const ZDBusObjectPath &a, const ZDBusObjectPath &b) { return !(a == b); }

private:
    ZString m_path;
};

Z_DECLARE_METATYPE(ZDBusObjectPath)
