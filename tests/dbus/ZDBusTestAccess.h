#pragma once

// The one test-access friend of the bus binding: the connection's sd-bus
// handle and how often it asked the bus for a name's owner, and whether an
// answer is on its way, which the public interface does not show.
#include "ZDBusConnectionPrivate.h"

#include <zu/dbus/ZDBusConnection.h>

class ZDBusTestAccess
{
public:
    static sd_bus *bus(const ZDBusConnection &connection) { return connection.d_func()->bus(); }
    static int nameOwnerQueryCount(const ZDBusConnection &connection)
    {
        return connection.d_func()->nameOwnerQueryCount();
    }
    // Whether the bus's first answer for `name`'s owner is still on its way.
    static bool isOwnerPending(const ZDBusConnection &connection, const ZString &name)
    {
        return !connection.d_func()->answeredNameOwner(name);
    }
};
