#pragma once

#include "ZDBusResult.h"

#include <zu/core/ZVariant.h>

#include <systemd/sd-bus.h>

#include <optional>

// Reads a Properties.Get reply whose variant holds one basic value (b, y, n, q,
// i, u, x, t, d, s, o) straight from the message, and converts it to the
// declared type exactly as the value-tree path (ZDBusMessageCodec::read, then
// ZDBusVariantCodec::toType) does. Property reads run several times per
// position; this spares each of them building and freeing a value tree.
class ZDBusBasicPropertyReader
{
public:
    // When the reply was read here: the converted value, or the error when
    // the read or the conversion failed. Nothing, with the message not read
    // at all, when the reply or the declared type `typeId` is one for the
    // value-tree path (structures, arrays, nested variants, registered types,
    // ZDBusArgument).
    static std::optional<ZDBusResult<ZVariant>> read(sd_bus_message *reply, int typeId);

    // The same for one argument of a message, not wrapped in a variant, such
    // as a signal's: nothing (and nothing read) when the next argument or the
    // declared type is one for the value-tree path, or the message has no
    // more arguments.
    static std::optional<ZDBusResult<ZVariant>> readArgument(sd_bus_message *message, int typeId);
};
