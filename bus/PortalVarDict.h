#pragma once

#include "Timestamp.h"

#include <zu/core/ZString.h>
#include <zu/core/ZVariant.h>

#include <map>
#include <optional>

// A vardict (a{sv}) of the desktop portals: the options of a call, the
// results of a Request and the location of LocationUpdated. Keys are unique;
// a key given again replaces its value.
class ZDBusArgument;

class PortalVarDict
{
public:
    void insert(const ZString &key, const ZVariant &value) { m_entries[key] = value; }
    bool contains(const ZString &key) const { return m_entries.count(key) != 0; }
    // The value of `key`; an invalid variant when there is none.
    ZVariant value(const ZString &key) const;
    // A number: empty for a missing key and for anything that is no number
    // (a boolean, a string, a structure).
    std::optional<double> number(const ZString &key) const;
    // A (tt) time stamp; empty for a missing key or any other type.
    std::optional<Timestamp> timestamp(const ZString &key) const;
    std::size_t size() const { return m_entries.size(); }

    // The dict as one call argument of signature a{sv}.
    ZVariant toArgument() const;
    // The dict in a received argument; empty when it is no a{sv}.
    static std::optional<PortalVarDict> fromArgument(const ZDBusArgument &argument);

private:
    std::map<ZString, ZVariant> m_entries;
};
