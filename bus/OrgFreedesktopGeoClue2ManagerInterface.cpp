/*
 * Describes the GeoClue2 manager to the meta-object system and sends its method calls. Each call
 * packs its arguments into a variant list, in the order the table declares them, and returns a
 * pending reply at once. The two calls that answer with an object path first make sure that the
 * path type is registered. A path from CreateClient is what DeleteClient later takes.
 */
#include "OrgFreedesktopGeoClue2ManagerInterface.h"

#include "TypedProperty.h"

using Manager = OrgFreedesktopGeoClue2ManagerInterface;

const ZMetaObject &Manager::staticMetaObject()
{
    static const ZMetaObject meta =
        ZMetaObjectBuilder("OrgFreedesktopGeoClue2ManagerInterface",
                           &ZDBusAbstractInterface::staticMetaObject())
            .method("GetClient", &Manager::GetClient)
            .method("AddAgent", &Manager::AddAgent, {busType<ZString>()}, {"id"})
            .method("CreateClient", &Manager::CreateClient)
            .method("DeleteClient", &Manager::DeleteClient, {busType<ZDBusObjectPath>()},
                    {"client"})
            .property("AvailableAccuracyLevel", busType<uint32_t>(), ZMetaProperty::Read,
                      propertyReader())
            .property("InUse", busType<bool>(), ZMetaProperty::Read, propertyReader())
            .build();
    return meta;
}

Z_OBJECT_IMPL(OrgFreedesktopGeoClue2ManagerInterface, ZDBusAbstractInterface)

Manager::OrgFreedesktopGeoClue2ManagerInterface(const ZString &service, const ZString &path,
                                                const ZDBusConnection &connection, ZObject *parent)
    : ZDBusAbstractInterface(service, path, staticInterfaceName(), connection, parent)
{}

Manager::~OrgFreedesktopGeoClue2ManagerInterface() = default;

std::optional<uint32_t> Manager::availableAccuracyLevel() const
{
    // Zero is a value like any other here; a failed or unconvertible read gives an empty optional
    // instead, so test for presence, not for a non-zero level.
    return readProperty<uint32_t>(*this, "AvailableAccuracyLevel");
}

ZDBusPendingReply<ZDBusObjectPath> Manager::GetClient()
{
    // The reply's value type is known before the reply is examined.
    ZMetaTypeId<ZDBusObjectPath>::id();
    return asyncCallWithArgumentList("GetClient", ZVariantList{});
}

ZDBusPendingReply<> Manager::AddAgent(const ZString &id)
{
    return asyncCallWithArgumentList("AddAgent", ZVariantList{ZVariant(id)});
}

ZDBusPendingReply<ZDBusObjectPath> Manager::CreateClient()
{
    // As in GetClient(), the path type must have its id before the reply is looked at.
    ZMetaTypeId<ZDBusObjectPath>::id();
    return asyncCallWithArgumentList("CreateClient", ZVariantList{});
}

ZDBusPendingReply<> Manager::DeleteClient(const ZDBusObjectPath &client)
{
    // The argument stays a ZDBusObjectPath inside the variant, matching the type declared for
    // "client" in the table, rather than becoming a plain string.
    return asyncCallWithArgumentList("DeleteClient", ZVariantList{ZVariant::fromValue(client)});
}
