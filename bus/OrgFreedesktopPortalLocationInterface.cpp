#include "OrgFreedesktopPortalLocationInterface.h"

#include "BusTypes.h"
#include "PortalVarDict.h"
#include "TypedProperty.h"

using Location = OrgFreedesktopPortalLocationInterface;

const ZMetaObject &Location::staticMetaObject()
{
    static const ZMetaObject meta =
        ZMetaObjectBuilder("OrgFreedesktopPortalLocationInterface",
                           &ZDBusAbstractInterface::staticMetaObject())
            .signal("LocationUpdated", &Location::LocationUpdated,
                    {"ZDBusObjectPath", "ZDBusArgument"}, {"sessionHandle", "location"})
            .property("version", "uint", ZMetaProperty::Read, propertyReader())
            .build();
    return meta;
}

Z_OBJECT_IMPL(OrgFreedesktopPortalLocationInterface, ZDBusAbstractInterface)

Location::OrgFreedesktopPortalLocationInterface(const ZString &service, const ZString &path,
                                                const ZDBusConnection &connection, ZObject *parent)
    : ZDBusAbstractInterface(service, path, staticInterfaceName(), connection, parent)
{
    // The types of the signal's arguments are known before the binding looks
    // them up by name.
    objectPathTypeId();
    argumentTypeId();
}

Location::~OrgFreedesktopPortalLocationInterface() = default;

uint32_t Location::version() const
{
    return readTypedProperty<uint32_t>(*this, "version");
}

ZDBusPendingReply<ZDBusObjectPath> Location::CreateSession(const PortalVarDict &options)
{
    return asyncCallWithArgumentList("CreateSession", ZVariantList{options.toArgument()});
}

ZDBusPendingReply<ZDBusObjectPath> Location::Start(const ZDBusObjectPath &session,
                                                   const ZString &parentWindow,
                                                   const PortalVarDict &options)
{
    return asyncCallWithArgumentList(
        "Start",
        ZVariantList{ZVariant::fromValue(session), ZVariant(parentWindow), options.toArgument()});
}
