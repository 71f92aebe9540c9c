#pragma once

#include <zu/core/ZVariant.h>
#include <zu/dbus/ZDBusObjectPath.h>

// The object path in a reply argument: demarshalled when it arrives as a raw
// bus argument, taken as is when it is a path, otherwise converted; the empty
// path when none of these gives one.
ZDBusObjectPath objectPathFromReplyArgument(const ZVariant &argument);
