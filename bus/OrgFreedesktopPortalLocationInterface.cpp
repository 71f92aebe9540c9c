/*
 * Sends the portal's location calls without blocking and tells the bus binding which signal and
 * property the proxy has. Options leave as a{sv} through PortalVarDict::toArgument, and a session
 * path passed to Start says which session to run.
 */
#include "OrgFreedesktopPortalLocationInterface.h"

#include "PortalVarDict.h"
#include "TypedProperty.h"

using Location = OrgFreedesktopPortalLocationInterface;

const ZMetaObject &Location::staticMetaObject()
{
    // Built once, on the first call. The type list and the name list pair up by position, and
    // busType also registers each type, so the binding can find it by name.
    static const ZMetaObject meta =
        ZMetaObjectBuilder("OrgFreedesktopPortalLocationInterface",
                           &ZDBusAbstractInterface::staticMetaObject())
            .signal("LocationUpdated", &Location::LocationUpdated,
                    {busType<ZDBusObjectPath>(), busType<ZDBusArgument>()},
                    {"sessionHandle", "location"})
            .property("version", busType<uint32_t>(), ZMetaProperty::Read, propertyReader())
            .build();
    return meta;
}

Z_OBJECT_IMPL(OrgFreedesktopPortalLocationInterface, ZDBusAbstractInterface)

Location::OrgFreedesktopPortalLocationInterface(const ZString &service, const ZString &path,
                                                const ZDBusConnection &connection, ZObject *parent)
    : ZDBusAbstractInterface(service, path, staticInterfaceName(), connection, parent)
{}

Location::~OrgFreedesktopPortalLocationInterface() = default;

ZDBusPendingReply<ZDBusObjectPath> Location::CreateSession(const PortalVarDict &options)
{
    return asyncCallWithArgumentList("CreateSession", ZVariantList{options.toArgument()});
}

ZDBusPendingReply<ZDBusObjectPath> Location::Start(const ZDBusObjectPath &session,
                                                   const ZString &parentWindow,
                                                   const PortalVarDict &options)
{
    // The list order is the call's signature, o s a{sv}. Wrapping the path with fromValue keeps
    // its object path type; as a plain string it would go out as s.
    return asyncCallWithArgumentList(
        "Start",
        ZVariantList{ZVariant::fromValue(session), ZVariant(parentWindow), options.toArgument()});
}
