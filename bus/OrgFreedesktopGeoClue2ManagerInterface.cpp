#include "OrgFreedesktopGeoClue2ManagerInterface.h"

#include "BusTypes.h"
#include "TypedProperty.h"

using Manager = OrgFreedesktopGeoClue2ManagerInterface;

const ZMetaObject &Manager::staticMetaObject()
{
    static const ZMetaObject meta =
        ZMetaObjectBuilder("OrgFreedesktopGeoClue2ManagerInterface",
                           &ZDBusAbstractInterface::staticMetaObject())
            .method("AddAgent", &Manager::AddAgent, {"ZString"}, {"id"})
            .method("GetClient", &Manager::GetClient)
            .method("CreateClient", &Manager::CreateClient)
            .method("DeleteClient", &Manager::DeleteClient, {"ZDBusObjectPath"}, {"client"})
            .property("AvailableAccuracyLevel", "uint", ZMetaProperty::Read, propertyReader())
            .property("InUse", "bool", ZMetaProperty::Read, propertyReader())
            .build();
    return meta;
}

Z_OBJECT_IMPL(OrgFreedesktopGeoClue2ManagerInterface, ZDBusAbstractInterface)

Manager::OrgFreedesktopGeoClue2ManagerInterface(const ZString &service, const ZString &path,
                                                const ZDBusConnection &connection, ZObject *parent)
    : ZDBusAbstractInterface(service, path, staticInterfaceName(), connection, parent)
{}

Manager::~OrgFreedesktopGeoClue2ManagerInterface() = default;

uint32_t Manager::availableAccuracyLevel() const
{
    return readTypedProperty<uint32_t>(*this, "AvailableAccuracyLevel");
}

bool Manager::inUse() const
{
    return readTypedProperty<bool>(*this, "InUse");
}

ZDBusPendingReply<> Manager::AddAgent(const ZString &id)
{
    return asyncCallWithArgumentList("AddAgent", ZVariantList{ZVariant(id)});
}

ZDBusPendingReply<ZDBusObjectPath> Manager::GetClient()
{
    objectPathTypeId(); // the reply's value type is known before the reply is examined
    return asyncCallWithArgumentList("GetClient", ZVariantList{});
}

ZDBusPendingReply<ZDBusObjectPath> Manager::CreateClient()
{
    objectPathTypeId();
    return asyncCallWithArgumentList("CreateClient", ZVariantList{});
}

ZDBusPendingReply<> Manager::DeleteClient(const ZDBusObjectPath &client)
{
    return asyncCallWithArgumentList("DeleteClient", ZVariantList{ZVariant::fromValue(client)});
}
