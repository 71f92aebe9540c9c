#pragma once

#include <map>
#include <string>

#include <systemd/sd-bus.h>

namespace gcscript {

// Messages as comparable text: the parts that differ harmlessly between two
// services are normalised away. Client and Location object numbers become
// their order of first appearance, error messages are dropped, the entries of
// a property dictionary are sorted, doubles keep seven significant digits.
class MessageText
{
public:
    // Object paths with their numbering replaced ("Client#1/Location#2").
    std::string path(const std::string &raw);
    // The body of `message` from its read position, as "(type value, ...)".
    std::string body(sd_bus_message *message);
    // The GeoClue2 interfaces of introspection data, one member a line in
    // sorted order: how a service orders and annotates them means nothing.
    static std::string interfaces(const std::string &xml);

private:
    std::string value(sd_bus_message *message, char type, const char *contents);
    std::string basic(sd_bus_message *message, char type);
    std::string numbered(std::map<std::string, int> &numbers, const std::string &key);

    std::map<std::string, int> m_clients;
    std::map<std::string, int> m_locations;
};

} // namespace gcscript
