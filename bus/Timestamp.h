#pragma once

#include <zu/core/ZMetaType.h>

#include <cstdint>

class ZDBusArgument;

// GeoClue2's time stamp of a location: whole seconds since the Unix epoch and
// the microseconds to add to them. A structure (tt) on the bus, seconds first.
struct Timestamp
{
    uint64_t seconds = 0;
    uint64_t microseconds = 0;

    friend bool operator==(const Timestamp &a, const Timestamp &b) = default;
};

// Known to the type registry as "Timestamp" from its first use.
Z_DECLARE_METATYPE(Timestamp)

ZDBusArgument &operator<<(ZDBusArgument &argument, const Timestamp &timestamp);
const ZDBusArgument &operator>>(const ZDBusArgument &argument, Timestamp &timestamp);

// Makes the bus binding turn a received (tt) into a Timestamp and back. Obtains
// the type's id first; registering again is harmless.
void registerTimestampMarshallOperators();
