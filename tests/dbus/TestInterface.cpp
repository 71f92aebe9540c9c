/*
 * Describes the proxy's signals and properties in a meta-object, with the base class's accessors
 * behind each property, and fixes the interface to TestService::Interface, so callers choose just
 * service, path and connection.
 */
#include "TestInterface.h"
#include "TestService.h"
#include "TestTimestamp.h"

const ZMetaObject &TestInterface::staticMetaObject()
{
    const auto read = ZDBusAbstractInterface::propertyReader();
    const auto write = ZDBusAbstractInterface::propertyWriter();
    // Built on the first call and shared afterwards. Some entries differ from what TestService
    // serves: it sends Count as i and Label as s, against uint and double here, and has no
    // Missing.
    static const ZMetaObject meta =
        ZMetaObjectBuilder("TestInterface", &ZDBusAbstractInterface::staticMetaObject())
            .signal("Ping", &TestInterface::Ping, {"ZString", "ZDBusObjectPath"}, {"text", "path"})
            .signal("Moved", &TestInterface::Moved, {"ZDBusObjectPath", "ZDBusObjectPath"},
                    {"from", "to"})
            .property("Count", "uint", ZMetaProperty::Read, read)
            .property("Label", "double", ZMetaProperty::Read, read)
            .property("Stamp", "TestTimestamp", ZMetaProperty::Read, read)
            .property("Location", "ZDBusObjectPath", ZMetaProperty::Read, read)
            .property("Level", "uint", ZMetaProperty::ReadWrite, read, write)
            .property("Missing", "uint", ZMetaProperty::Read, read)
            .build();
    return meta;
}

Z_OBJECT_IMPL(TestInterface, ZDBusAbstractInterface)

TestInterface::TestInterface(const ZString &service, const ZString &path,
                             const ZDBusConnection &connection, ZObject *parent)
    : ZDBusAbstractInterface(service, path, TestService::Interface, connection, parent)
{}
