/*
 * Builds a value's D-Bus signature from its tree and creates the basic values. Each factory fills
 * the one payload field that its type code uses and leaves the others at their defaults.
 */
#include "ZDBusValue.h"

#include <systemd/sd-bus-protocol.h>

std::string ZDBusValue::signature() const
{
    // Only structures and dict entries use this: two 't' members give "(tt)". An array takes its
    // stored element signature, so an empty one still has a type.
    std::string members;
    for (const ZDBusValue &child : children)
        members += child.signature();
    switch (type) {
    case SD_BUS_TYPE_STRUCT:
        return "(" + members + ")";
    case SD_BUS_TYPE_DICT_ENTRY:
        return "{" + members + "}";
    case SD_BUS_TYPE_ARRAY:
        return "a" + elementSignature;
    default:
        return std::string(1, type);
    }
}

bool ZDBusValue::isBasic() const
{
    switch (type) {
    case SD_BUS_TYPE_STRUCT:
    case SD_BUS_TYPE_DICT_ENTRY:
    case SD_BUS_TYPE_ARRAY:
    case SD_BUS_TYPE_VARIANT:
    case 0:
        return false;
    default:
        return true;
    }
}

ZDBusValue ZDBusValue::integer(char type, uint64_t bits)
{
    ZDBusValue value;
    value.type = type;
    value.bits = bits;
    return value;
}

ZDBusValue ZDBusValue::string(char type, std::string text)
{
    ZDBusValue value;
    value.type = type;
    value.text = std::move(text);
    return value;
}

ZDBusValue ZDBusValue::floating(double real)
{
    ZDBusValue value;
    value.type = SD_BUS_TYPE_DOUBLE;
    value.real = real;
    return value;
}
