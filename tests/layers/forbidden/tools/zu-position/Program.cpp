// The program reaches into the bus binding's private connection.
#include <zu/dbus/ZDBusConnectionPrivate.h>
