#pragma once

#include <zu/core/ZVariant.h>

#include <systemd/sd-bus.h>

// Reads a Properties.Get reply whose variant holds one basic value (b, y, n, q,
// i, u, x, t, d, s, o) straight from the message, and converts it to the
// declared type exactly as the value-tree path (ZDBusMessageCodec::read, then
// ZDBusVariantCodec::toType) does. Property reads run several times per
// position; this spares each of them building and freeing a value tree.
class ZDBusBasicPropertyReader
{
public:
    // True when the reply was read here: `result` is then the converted value,
    // or an invalid variant when the read or the conversion failed. False, with
    // the message not read at all, when the reply or the declared type `typeId`
    // is one for the value-tree path (structures, arrays, nested variants,
    // registered types, ZDBusArgument).
    static bool read(sd_bus_message *reply, int typeId, ZVariant &result);

    // The same for one argument of a message, not wrapped in a variant, such
    // as a signal's: 1 when it was read (`result` as above), 0 when the next
    // argument or the declared type is one for the value-tree path (nothing
    // read then), negative errno when sd-bus fails.
    static int readArgument(sd_bus_message *message, int typeId, ZVariant &result);
};
