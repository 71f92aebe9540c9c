#include "OrgFreedesktopGeoClue2LocationInterface.h"

#include "BusTypes.h"
#include "TypedProperty.h"

using Location = OrgFreedesktopGeoClue2LocationInterface;

const ZMetaObject &Location::staticMetaObject()
{
    const auto read = ZMetaProperty::Read;
    static const ZMetaObject meta = ZMetaObjectBuilder("OrgFreedesktopGeoClue2LocationInterface",
                                                       &ZDBusAbstractInterface::staticMetaObject())
                                        .property("Accuracy", "double", read, propertyReader())
                                        .property("Altitude", "double", read, propertyReader())
                                        .property("Description", "ZString", read, propertyReader())
                                        .property("Heading", "double", read, propertyReader())
                                        .property("Latitude", "double", read, propertyReader())
                                        .property("Longitude", "double", read, propertyReader())
                                        .property("Speed", "double", read, propertyReader())
                                        .property("Timestamp", "Timestamp", read, propertyReader())
                                        .build();
    return meta;
}

Z_OBJECT_IMPL(OrgFreedesktopGeoClue2LocationInterface, ZDBusAbstractInterface)

Location::OrgFreedesktopGeoClue2LocationInterface(const ZString &service, const ZString &path,
                                                  const ZDBusConnection &connection,
                                                  ZObject *parent)
    : ZDBusAbstractInterface(service, path, staticInterfaceName(), connection, parent)
{
    // The Timestamp property's type is known before the binding looks it up by name.
    timestampTypeId();
}

Location::~OrgFreedesktopGeoClue2LocationInterface() = default;

double Location::latitude() const
{
    return readTypedProperty<double>(*this, "Latitude");
}

double Location::longitude() const
{
    return readTypedProperty<double>(*this, "Longitude");
}

double Location::altitude() const
{
    return readTypedProperty<double>(*this, "Altitude");
}

double Location::accuracy() const
{
    return readTypedProperty<double>(*this, "Accuracy");
}

double Location::speed() const
{
    return readTypedProperty<double>(*this, "Speed");
}

double Location::heading() const
{
    return readTypedProperty<double>(*this, "Heading");
}

Timestamp Location::timestamp() const
{
    return readTypedProperty<Timestamp>(*this, "Timestamp"); // obtains the type's id first
}

ZString Location::description() const
{
    return readTypedProperty<ZString>(*this, "Description");
}

std::optional<double> Location::readNumber(const char *property) const
{
    const ZVariant value = this->property(property);
    if (!value.isValid())
        return std::nullopt;
    return value.value<double>();
}

std::optional<Timestamp> Location::readTimestamp() const
{
    const ZVariant value = property("Timestamp");
    if (!value.isValid())
        return std::nullopt;
    return value.value<Timestamp>();
}
