// The proxies reach up into the source above them.
#include <source/LocationRecord.h>
#include <zu/dbus/ZDBusConnection.h>
