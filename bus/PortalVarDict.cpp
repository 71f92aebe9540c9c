/*
 * Converts between a map of variants and the a{sv} form on the bus. Received dicts enter through
 * fromArgument and are then read by key with the typed getters; outgoing ones are filled with
 * insert and leave through toArgument.
 */
#include "PortalVarDict.h"

#include <zu/core/ZMetaType.h>
#include <zu/dbus/ZDBusArgument.h>

ZVariant PortalVarDict::value(const ZString &key) const
{
    // Uses find, because operator[] would add the missing key and cannot be used on a const map.
    const auto entry = m_entries.find(key);
    return entry == m_entries.end() ? ZVariant() : entry->second;
}

std::optional<double> PortalVarDict::number(const ZString &key) const
{
    const ZVariant raw = value(key);
    // A boolean would convert to 0 or 1, a value that no portal meant.
    if (!raw.isValid() || raw.typeId() == ZMetaType::Bool || raw.typeId() >= ZMetaType::User)
        return std::nullopt;
    const ZVariant converted = raw.converted(ZMetaType::Double);
    if (!converted.isValid())
        return std::nullopt;
    return converted.toDouble();
}

std::optional<Timestamp> PortalVarDict::timestamp(const ZString &key) const
{
    const ZVariant raw = value(key);
    if (raw.typeId() != ZMetaTypeId<ZDBusArgument>::id())
        return std::nullopt;
    const auto argument = raw.value<ZDBusArgument>();
    // Checked before reading, so that another structure is not decoded as two integers.
    if (argument.currentSignature() != "(tt)")
        return std::nullopt;
    Timestamp stamp;
    argument >> stamp;
    // A read that failed midway may have filled only part of the stamp, so it is dropped.
    if (argument.hasError())
        return std::nullopt;
    return stamp;
}

ZVariant PortalVarDict::toArgument() const
{
    ZDBusArgument argument;
    // The element signature is given up front, so even an empty dict goes out as a{sv}.
    argument.beginArray("{sv}");
    for (const auto &[key, entry] : m_entries) {
        argument.beginMapEntry();
        argument << key;
        argument.appendVariant(entry);
        argument.endMapEntry();
    }
    argument.endArray();
    return ZVariant::fromValue(argument);
}

std::optional<PortalVarDict> PortalVarDict::fromArgument(const ZDBusArgument &argument)
{
    // Reading moves a cursor; the copy keeps the caller's where it is.
    const ZDBusArgument stream = argument; // NOLINT(performance-unnecessary-copy-initialization)
    if (stream.currentSignature() != "a{sv}")
        return std::nullopt;
    PortalVarDict dict;
    stream.beginArray();
    // The error test also ends the loop when a failed read never reaches the end. An empty array
    // gives an empty dict, not nullopt.
    while (!stream.atEnd() && !stream.hasError()) {
        ZString key;
        ZVariant entry;
        stream.beginMapEntry();
        stream >> key;
        stream.readVariant(entry);
        stream.endMapEntry();
        dict.insert(key, entry);
    }
    stream.endArray();
    if (stream.hasError())
        return std::nullopt;
    return dict;
}
