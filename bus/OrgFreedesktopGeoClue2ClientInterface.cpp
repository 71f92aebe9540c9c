#include "OrgFreedesktopGeoClue2ClientInterface.h"

#include "BusTypes.h"
#include "TypedProperty.h"

using Client = OrgFreedesktopGeoClue2ClientInterface;

const ZMetaObject &Client::staticMetaObject()
{
    const auto rw = ZMetaProperty::ReadWrite;
    static const ZMetaObject meta =
        ZMetaObjectBuilder("OrgFreedesktopGeoClue2ClientInterface",
                           &ZDBusAbstractInterface::staticMetaObject())
            .method("Start", &Client::Start)
            .method("Stop", &Client::Stop)
            .signal("LocationUpdated", &Client::LocationUpdated,
                    {"ZDBusObjectPath", "ZDBusObjectPath"}, {"oldLocation", "newLocation"})
            .property("Active", "bool", ZMetaProperty::Read, propertyReader())
            .property("DesktopId", "ZString", rw, propertyReader(), propertyWriter())
            .property("DistanceThreshold", "uint", rw, propertyReader(), propertyWriter())
            .property("Location", "ZDBusObjectPath", ZMetaProperty::Read, propertyReader())
            .property("RequestedAccuracyLevel", "uint", rw, propertyReader(), propertyWriter())
            .property("TimeThreshold", "uint", rw, propertyReader(), propertyWriter())
            .build();
    return meta;
}

Z_OBJECT_IMPL(OrgFreedesktopGeoClue2ClientInterface, ZDBusAbstractInterface)

Client::OrgFreedesktopGeoClue2ClientInterface(const ZString &service, const ZString &path,
                                              const ZDBusConnection &connection, ZObject *parent)
    : ZDBusAbstractInterface(service, path, staticInterfaceName(), connection, parent)
{
    // The path type of Location and of LocationUpdated's arguments is known
    // before the binding looks it up by name.
    objectPathTypeId();
}

Client::~OrgFreedesktopGeoClue2ClientInterface() = default;

bool Client::active() const
{
    return readTypedProperty<bool>(*this, "Active");
}

ZString Client::desktopId() const
{
    return readTypedProperty<ZString>(*this, "DesktopId");
}

bool Client::setDesktopId(const ZString &id)
{
    return setProperty("DesktopId", ZVariant(id));
}

uint32_t Client::distanceThreshold() const
{
    return readTypedProperty<uint32_t>(*this, "DistanceThreshold");
}

bool Client::setDistanceThreshold(uint32_t metres)
{
    return setProperty("DistanceThreshold", ZVariant(metres));
}

ZDBusObjectPath Client::location() const
{
    objectPathTypeId();
    return readTypedProperty<ZDBusObjectPath>(*this, "Location");
}

uint32_t Client::requestedAccuracyLevel() const
{
    return readTypedProperty<uint32_t>(*this, "RequestedAccuracyLevel");
}

bool Client::setRequestedAccuracyLevel(uint32_t level)
{
    return setProperty("RequestedAccuracyLevel", ZVariant(level));
}

uint32_t Client::timeThreshold() const
{
    return readTypedProperty<uint32_t>(*this, "TimeThreshold");
}

bool Client::setTimeThreshold(uint32_t seconds)
{
    return setProperty("TimeThreshold", ZVariant(seconds));
}

ZDBusPendingReply<> Client::Start()
{
    return asyncCallWithArgumentList("Start", ZVariantList{});
}

ZDBusPendingReply<> Client::Stop()
{
    return asyncCallWithArgumentList("Stop", ZVariantList{});
}
