/*
 * Describes a GeoClue2 client to the meta-object system and turns typed C++ calls into bus
 * traffic. The table in staticMetaObject() names the methods, signal and properties with their
 * types, and the accessors below refer to those entries by the same strings, so a renamed entry
 * has to change in both places. Property writes report success as a bool, while Start and Stop
 * hand back a pending reply.
 */
#include "OrgFreedesktopGeoClue2ClientInterface.h"

#include "TypedProperty.h"

using Client = OrgFreedesktopGeoClue2ClientInterface;

const ZMetaObject &Client::staticMetaObject()
{
    const auto rw = ZMetaProperty::ReadWrite;
    // Built on the first call and shared by later ones. LocationUpdated is declared with two
    // object paths, and the lambda in setLocationUpdatedReceiver() indexes exactly two, so a
    // change to this argument list must be made there too.
    static const ZMetaObject meta =
        ZMetaObjectBuilder("OrgFreedesktopGeoClue2ClientInterface",
                           &ZDBusAbstractInterface::staticMetaObject())
            .method("Start", &Client::Start)
            .method("Stop", &Client::Stop)
            .signal("LocationUpdated", &Client::LocationUpdated,
                    {busType<ZDBusObjectPath>(), busType<ZDBusObjectPath>()},
                    {"oldLocation", "newLocation"})
            .property("Active", busType<bool>(), ZMetaProperty::Read, propertyReader())
            .property("DesktopId", busType<ZString>(), rw, propertyReader(), propertyWriter())
            .property("DistanceThreshold", busType<uint32_t>(), rw, propertyReader(),
                      propertyWriter())
            .property("Location", busType<ZDBusObjectPath>(), ZMetaProperty::Read, propertyReader())
            .property("RequestedAccuracyLevel", busType<uint32_t>(), rw, propertyReader(),
                      propertyWriter())
            .property("TimeThreshold", busType<uint32_t>(), rw, propertyReader(), propertyWriter())
            .build();
    return meta;
}

Z_OBJECT_IMPL(OrgFreedesktopGeoClue2ClientInterface, ZDBusAbstractInterface)

Client::OrgFreedesktopGeoClue2ClientInterface(const ZString &service, const ZString &path,
                                              const ZDBusConnection &connection, ZObject *parent)
    : ZDBusAbstractInterface(service, path, staticInterfaceName(), connection, parent)
{}

Client::~OrgFreedesktopGeoClue2ClientInterface() = default;

bool Client::setDesktopId(const ZString &id)
{
    return setProperty("DesktopId", ZVariant(id));
}

std::optional<ZDBusObjectPath> Client::location() const
{
    return readProperty<ZDBusObjectPath>(*this, "Location");
}

bool Client::setRequestedAccuracyLevel(uint32_t level)
{
    return setProperty("RequestedAccuracyLevel", ZVariant(level));
}

bool Client::setTimeThreshold(uint32_t seconds)
{
    return setProperty("TimeThreshold", ZVariant(seconds));
}

void Client::setLocationUpdatedReceiver(LocationUpdatedReceiver receiver)
{
    // An empty receiver has to be passed on as nullptr: wrapped in the lambda below it would look
    // like a real receiver, and calling it on the next signal would throw std::bad_function_call.
    if (!receiver) {
        setObjectPathSignalReceiver("LocationUpdated", nullptr);
        return;
    }
    setObjectPathSignalReceiver("LocationUpdated", [receiver = std::move(receiver)](
                                                       std::span<const std::string_view> paths) {
        receiver(paths[0], paths[1]); // two, as declared
    });
}

ZDBusPendingReply<> Client::Start()
{
    return asyncCallWithArgumentList("Start", ZVariantList{});
}

ZDBusPendingReply<> Client::Stop()
{
    return asyncCallWithArgumentList("Stop", ZVariantList{});
}
