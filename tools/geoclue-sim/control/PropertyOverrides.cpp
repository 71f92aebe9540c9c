/*
 * Keeps one table of overriding values per kind, both reached through table() and emptied together
 * by clear().
 */
#include "control/PropertyOverrides.h"

namespace geosim {

void PropertyOverrides::set(Kind kind, std::string name, BusValue value)
{
    // A second value for the same name replaces the first.
    table(kind).insert_or_assign(std::move(name), std::move(value));
}

const BusValue *PropertyOverrides::find(Kind kind, std::string_view name) const
{
    const auto &values = table(kind);
    if (values.empty())
        return nullptr;
    const auto it = values.find(name);
    // Points into the map: null means no override, and clear() ends the pointer's validity.
    return it == values.end() ? nullptr : &it->second;
}

void PropertyOverrides::clear()
{
    m_manager.clear();
    m_client.clear();
}

std::map<std::string, BusValue, std::less<>> &PropertyOverrides::table(Kind kind)
{
    return kind == Kind::Manager ? m_manager : m_client;
}

const std::map<std::string, BusValue, std::less<>> &PropertyOverrides::table(Kind kind) const
{
    return kind == Kind::Manager ? m_manager : m_client;
}

} // namespace geosim
