/*
 * Walks sd-bus messages and introspection XML and renders them as text that can be compared
 * between runs. body() hands each top-level value to value(), which recurses through containers
 * and leaves the leaves to basic(); object paths go through path() wherever they occur. The
 * numbering in m_clients and m_locations lasts as long as the object, so texts that should agree
 * on numbers must come from the same instance. Rendering advances the message's read position, so
 * a caller that needs the contents again has to rewind. interfaces() works on XML alone and uses
 * none of that state.
 */
#include "MessageText.h"

#include <algorithm>
#include <cstdio>
#include <regex>
#include <vector>

namespace gcscript {

std::string MessageText::numbered(std::map<std::string, int> &numbers, const std::string &key)
{
    // The size is read before the insertion, and emplace() leaves a known key alone. Keys 7, 3, 7
    // therefore yield 1, 2, 1.
    const auto [it, added] = numbers.emplace(key, static_cast<int>(numbers.size()) + 1);
    return std::to_string(it->second);
}

std::string MessageText::path(const std::string &raw)
{
    static const std::regex client(
        "^/org/freedesktop/GeoClue2/Client/([0-9]+)(/Location/([0-9]+))?$");
    std::smatch match;
    if (!std::regex_match(raw, match, client))
        return raw;
    std::string text = "Client#" + numbered(m_clients, match[1]);
    // The key includes the raw client number because location numbers may repeat between clients.
    // Client/7/Location/0 and Client/3/Location/0 become Location#1 and Location#2: one count runs
    // over all clients.
    if (match[2].matched)
        text += "/Location#" + numbered(m_locations, match[1].str() + "/" + match[3].str());
    return text;
}

std::string MessageText::basic(sd_bus_message *message, char type)
{
    char text[64];
    switch (type) {
    case 'd': {
        double d = 0;
        sd_bus_message_read_basic(message, type, &d);
        std::snprintf(text, sizeof text, "%.7g", d);
        return text;
    }
    case 'b': {
        // sd-bus stores a boolean as an int, so a C++ bool would be too small to read into.
        int b = 0;
        sd_bus_message_read_basic(message, type, &b);
        return b ? "true" : "false";
    }
    case 's':
    case 'o':
    case 'g': {
        const char *s = nullptr;
        sd_bus_message_read_basic(message, type, &s);
        return type == 'o' ? path(s ? s : "") : "\"" + std::string(s ? s : "") + "\"";
    }
    case 'u':
    case 'i':
    case 'y':
    case 'n':
    case 'q': {
        uint32_t u = 0; // wide enough for every type up to 32 bits
        int32_t i = 0;
        if (type == 'i') {
            sd_bus_message_read_basic(message, type, &i);
            return std::to_string(i);
        }
        if (type == 'y') {
            uint8_t y = 0;
            sd_bus_message_read_basic(message, type, &y);
            return std::to_string(y);
        }
        // Both 16-bit types share one buffer, and the cast restores the sign: 0xFFFF prints as -1
        // for 'n' and as 65535 for 'q'.
        if (type == 'n' || type == 'q') {
            uint16_t q = 0;
            sd_bus_message_read_basic(message, type, &q);
            return std::to_string(type == 'n' ? static_cast<int16_t>(q) : q);
        }
        sd_bus_message_read_basic(message, type, &u);
        return std::to_string(u);
    }
    case 't':
    case 'x': {
        uint64_t t = 0;
        sd_bus_message_read_basic(message, type, &t);
        // Converted separately in each branch: a conditional mixing int64_t and uint64_t would
        // turn unsigned and print -1 as 18446744073709551615.
        return type == 'x' ? std::to_string(static_cast<int64_t>(t)) : std::to_string(t);
    }
    default:
        return "?";
    }
}

// Renders one complete value and moves the read position past it. For a container, `contents` is
// the signature of what is inside. A basic value keeps its type letter, so "u 5" and "i 5" stay
// different; a variant holding the double 1.5 becomes "<d 1.5>".
std::string MessageText::value(sd_bus_message *message, char type, const char *contents)
{
    if (type != SD_BUS_TYPE_ARRAY && type != SD_BUS_TYPE_VARIANT && type != SD_BUS_TYPE_STRUCT &&
        type != SD_BUS_TYPE_DICT_ENTRY)
        return std::string(1, type) + " " + basic(message, type);
    if (sd_bus_message_enter_container(message, type, contents) <= 0)
        return "?";
    std::vector<std::string> parts;
    char inner = 0;
    const char *innerContents = nullptr;
    while (sd_bus_message_peek_type(message, &inner, &innerContents) > 0)
        parts.push_back(value(message, inner, innerContents));
    sd_bus_message_exit_container(message);
    // A dictionary's order is the service's own and means nothing.
    if (type == SD_BUS_TYPE_ARRAY && contents[0] == '{')
        std::sort(parts.begin(), parts.end());
    std::string joined;
    for (const std::string &part : parts)
        joined += (joined.empty() ? "" : ", ") + part;
    if (type == SD_BUS_TYPE_VARIANT)
        return "<" + joined + ">";
    if (type == SD_BUS_TYPE_DICT_ENTRY)
        return joined;
    return (type == SD_BUS_TYPE_ARRAY ? "[" : "(") + joined +
           (type == SD_BUS_TYPE_ARRAY ? "]" : ")");
}

std::string MessageText::interfaces(const std::string &xml)
{
    // Groups: 1 is the slash of a closing tag, 2 the kind, 3 the attributes, 4 the slash of an
    // empty tag. The attributes match lazily so that a final slash lands in group 4. Nodes and
    // annotations do not match and are skipped.
    static const std::regex tag("<(/?)(interface|method|signal|property|arg)\\b([^>]*?)(/?)>");
    static const std::regex attribute("(\\w+)=\"([^\"]*)\"");
    std::vector<std::string> members;
    std::string interface, member;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), tag); it != std::sregex_iterator();
         ++it) {
        const std::string kind = (*it)[2], attributes = (*it)[3];
        const bool closing = (*it)[1].length() > 0, empty = (*it)[4].length() > 0;
        std::map<std::string, std::string> values;
        for (auto a = std::sregex_iterator(attributes.begin(), attributes.end(), attribute);
             a != std::sregex_iterator(); ++a)
            values[(*a)[1]] = (*a)[2];
        if (kind == "interface") {
            interface = closing ? "" : values["name"];
            continue;
        }
        // Drops the members of standard interfaces such as org.freedesktop.DBus.Properties, and
        // whatever stands outside an interface, where the name is empty.
        if (interface.rfind("org.freedesktop.GeoClue2.", 0) != 0)
            continue;
        if (closing) {
            members.push_back(member + ")");
            continue;
        }
        if (kind == "arg") {
            // The text ends in '(' only before the first argument, which therefore gets no comma.
            // A method GetClient with one output grows to "... method GetClient (out o client".
            member += (member.back() == '(' ? "" : ", ") +
                      (values["direction"].empty() ? "" : values["direction"] + " ") +
                      values["type"] + " " + values["name"];
            continue;
        }
        member = interface + " " + kind + " " + values["name"] + " (" +
                 (kind == "property" ? values["type"] + " " + values["access"] : "");
        // An empty tag has no closing tag to finish the member later, so its line is stored here.
        if (empty)
            members.push_back(member + ")");
    }
    std::sort(members.begin(), members.end());
    std::string text;
    for (const std::string &line : members)
        text += "\n    " + line;
    return text;
}

std::string MessageText::body(sd_bus_message *message)
{
    std::string text;
    char type = 0;
    const char *contents = nullptr;
    while (sd_bus_message_peek_type(message, &type, &contents) > 0)
        text += (text.empty() ? "" : ", ") + value(message, type, contents);
    return "(" + text + ")";
}

} // namespace gcscript
