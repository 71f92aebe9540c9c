/*
 * Asks sd-bus whether the held text is a valid path.
 */
#include <zu/dbus/ZDBusObjectPath.h>

#include <systemd/sd-bus.h>

bool ZDBusObjectPath::isValid() const
{
    return sd_bus_object_path_is_valid(m_path.c_str()) > 0;
}
