/*
 * Marshals a Timestamp as a two-integer structure and registers that conversion with the bus
 * binding, through wrappers that take untyped pointers.
 */
#include "Timestamp.h"

#include <zu/dbus/ZDBusArgument.h>
#include <zu/dbus/ZDBusMetaType.h>

ZDBusArgument &operator<<(ZDBusArgument &argument, const Timestamp &timestamp)
{
    argument.beginStructure();
    argument << timestamp.seconds;
    argument << timestamp.microseconds;
    argument.endStructure();
    return argument;
}

// Reads in the order operator<< writes: (5, 250000) is 5 s and 250000 µs. Errors stay in the
// argument for the caller to check.
const ZDBusArgument &operator>>(const ZDBusArgument &argument, Timestamp &timestamp)
{
    argument.beginStructure();
    argument >> timestamp.seconds;
    argument >> timestamp.microseconds;
    argument.endStructure();
    return argument;
}

namespace {

// The cast is unchecked: value must point to a Timestamp, which registering under that type's id
// ensures.
void marshallTimestamp(ZDBusArgument &argument, const void *value)
{
    argument << *static_cast<const Timestamp *>(value);
}

void demarshallTimestamp(const ZDBusArgument &argument, void *value)
{
    argument >> *static_cast<Timestamp *>(value);
}

} // namespace

void registerTimestampMarshallOperators()
{
    ZDBusMetaType::registerMarshallOperators(ZMetaTypeId<Timestamp>::id(), &marshallTimestamp,
                                             &demarshallTimestamp);
}
