#pragma once

// A bus object path as a value type of its own, registered by name. A plain
// value; any thread.

#include <zu/core/ZExport.h>
#include <zu/core/ZMetaType.h>
#include <zu/core/ZString.h>

#include <utility>

// A bus object path value. Holds any text; isValid() tells whether it is a
// syntactically valid object path.
class ZU_DBUS_EXPORT ZDBusObjectPath
{
public:
    ZDBusObjectPath() = default;
    explicit ZDBusObjectPath(const ZString &path) : m_path(path) {}
    explicit ZDBusObjectPath(const char *path) : m_path(path) {}

    const ZString &path() const { return m_path; }
    void setPath(const ZString &path) { m_path = path; }
    void setPath(ZString &&path) { m_path = std::move(path); }
    bool isValid() const;

    friend bool operator==(const ZDBusObjectPath &a, const ZDBusObjectPath &b)
    {
        return a.m_path == b.m_path;
    }
    friend bool operator!=(const ZDBusObjectPath &a, const ZDBusObjectPath &b) { return !(a == b); }

private:
    ZString m_path;
};

Z_DECLARE_METATYPE(ZDBusObjectPath)
