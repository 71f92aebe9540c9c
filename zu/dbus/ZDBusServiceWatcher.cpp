/*
 * Enters a watcher in its connection's list for as long as the watcher lives, and describes its
 * two signals to the meta-object system.
 */
#include "ZDBusConnectionPrivate.h"

#include <zu/dbus/ZDBusServiceWatcher.h>

const ZMetaObject &ZDBusServiceWatcher::staticMetaObject()
{
    // Built on the first call and shared by all watchers afterwards.
    static const ZMetaObject meta =
        ZMetaObjectBuilder("ZDBusServiceWatcher", &ZObject::staticMetaObject())
            .signal("serviceOwnerChanged", &ZDBusServiceWatcher::serviceOwnerChanged,
                    {"ZString", "ZString", "ZString"}, {"service", "oldOwner", "newOwner"})
            .signal("connectionLost", &ZDBusServiceWatcher::connectionLost)
            .build();
    return meta;
}

Z_OBJECT_IMPL(ZDBusServiceWatcher, ZObject)

ZDBusServiceWatcher::ZDBusServiceWatcher(const ZString &service, const ZDBusConnection &connection,
                                         ZObject *parent)
    : ZObject(parent), m_service(service), m_connection(connection)
{
    // A connection that never came up has nothing to tell.
    if (ZDBusConnectionPrivate *bus = m_connection.d_func(); bus && bus->isConnected()) {
        bus->addServiceWatcher(this);
        m_registered = true;
    }
}

ZDBusServiceWatcher::~ZDBusServiceWatcher()
{
    // Goes by the registration, not by isConnected(): a connection lost since then must still drop
    // its pointer to this watcher.
    if (m_registered)
        m_connection.d_func()->removeServiceWatcher(this);
}
