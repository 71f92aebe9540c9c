#pragma once

#include "ZDBusResult.h"

#include <zu/core/ZVariant.h>

#include <systemd/sd-bus.h>

#include <optional>

// Reads a Properties.Get reply whose variant holds a structure of basic values,
// such as (tt), into the registered type declared for the property, straight
// from the message: the variant is entered with the type's own signature and
// the type's demarshall operator reads the members from sd-bus through a
// streaming ZDBusArgument (no value tree; when the operator asks for what
// streaming does not serve, the members are copied into a tree and it runs
// again on that). The value-tree path (ZDBusMessageCodec::read, then
// ZDBusVariantCodec::toType) gives the same value, but builds a tree and
// compares signatures as text on every read, several times the cost.
class ZDBusStructPropertyReader
{
public:
    // When the reply was read here: the value, or the error when the read or
    // the demarshalling failed. Nothing, with the message as it was, when the
    // declared type is not a registered type whose bus form is a structure of
    // basic values, or when the reply holds something else: the value-tree
    // path then decides.
    static std::optional<ZDBusResult<ZVariant>> read(sd_bus_message *reply, int typeId);
};
