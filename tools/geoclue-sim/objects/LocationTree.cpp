/*
 * Answers bus traffic for a whole subtree of Location objects from one map of path to object. A
 * message reaches onMessage first, and handle passes it to the object at its path, refuses it, or
 * leaves it to sd-bus. For what is left, sd-bus uses onFind to learn whether an object exists and
 * onEnumerate to list the children. The map holds plain pointers and owns nothing.
 */
#include "objects/LocationTree.h"

#include <cstdlib>
#include <cstring>

#include "objects/LocationObject.h"

namespace geosim {

int LocationTree::publish()
{
    sd_bus_slot *slot = nullptr;
    // As for other objects, the callback comes first and takes the Properties
    // calls; the vtable gives introspection.
    int r = sd_bus_add_fallback(m_bus, &slot, m_prefix.c_str(), onMessage, this);
    if (r < 0)
        return r;
    // Each slot goes to its member before the variable is used again, so an early return leaves
    // the registrations made so far with the tree.
    m_callbackSlot.reset(slot);
    r = sd_bus_add_fallback_vtable(m_bus, &slot, m_prefix.c_str(), LocationObject::interfaceName,
                                   LocationObject::vtable(), onFind, this);
    if (r < 0)
        return r;
    m_vtableSlot.reset(slot);
    r = sd_bus_add_node_enumerator(m_bus, &slot, m_prefix.c_str(), onEnumerate, this);
    if (r < 0)
        return r;
    m_enumeratorSlot.reset(slot);
    return 0;
}

void LocationTree::add(LocationObject &location)
{
    m_locations.insert_or_assign(std::string_view(location.path()), &location);
}

void LocationTree::remove(const LocationObject &location)
{
    const auto it = m_locations.find(location.path());
    if (it != m_locations.end() && it->second == &location)
        m_locations.erase(it);
}

LocationObject *LocationTree::find(std::string_view path) const
{
    const auto it = m_locations.find(path);
    return it == m_locations.end() ? nullptr : it->second;
}

int LocationTree::onMessage(sd_bus_message *message, void *userdata, sd_bus_error *)
{
    const char *path = sd_bus_message_get_path(message);
    return path ? static_cast<const LocationTree *>(userdata)->handle(message, path) : 0;
}

// A result of 0 lets sd-bus try its other handlers, and a positive one ends the processing here.
int LocationTree::handle(sd_bus_message *message, const char *path) const
{
    if (LocationObject *location = find(path))
        return location->dispatch(message);
    // The fallback makes sd-bus take every path below the prefix for an object;
    // a Location object that is gone (or never was) answers UnknownMethod, as
    // in the real service. The prefix itself lists its children.
    if (m_prefix == path &&
        sd_bus_message_is_method_call(message, "org.freedesktop.DBus.Introspectable", "Introspect"))
        return 0;
    // Signals and replies expect no answer, so only method calls get the error below; the two
    // nulls match any interface and member.
    if (!sd_bus_message_is_method_call(message, nullptr, nullptr))
        return 0;
    const int r = sd_bus_reply_method_errorf(message, SD_BUS_ERROR_UNKNOWN_METHOD,
                                             "No such object at path %s", path);
    return r < 0 ? r : 1;
}

int LocationTree::onFind(sd_bus *, const char *path, const char *, void *userdata, void **found,
                         sd_bus_error *)
{
    LocationObject *location = static_cast<LocationTree *>(userdata)->find(path);
    *found = location;
    // With 1, sd-bus uses the pointer in found as userdata for the vtable; 0 means there is no
    // such object.
    return location ? 1 : 0;
}

int LocationTree::onEnumerate(sd_bus *, const char *, void *userdata, char ***nodes, sd_bus_error *)
{
    const auto &locations = static_cast<LocationTree *>(userdata)->m_locations;
    // The zeroed extra element ends the list: two locations need three pointers. sd-bus frees the
    // strings and the array with free(), so they must come from malloc's family.
    auto **list = static_cast<char **>(std::calloc(locations.size() + 1, sizeof(char *)));
    if (!list)
        return -ENOMEM;
    std::size_t i = 0;
    for (const auto &entry : locations) {
        list[i] = strndup(entry.first.data(), entry.first.size());
        if (!list[i]) {
            // sd-bus gets no list on failure, so the strings copied so far are freed here: a
            // failure at i = 2 frees entries 0 and 1.
            for (std::size_t j = 0; j < i; ++j)
                std::free(list[j]);
            std::free(list);
            return -ENOMEM;
        }
        ++i;
    }
    *nodes = list;
    return 0;
}

} // namespace geosim
