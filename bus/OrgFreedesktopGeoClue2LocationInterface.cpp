/*
 * Describes a GeoClue2 location to the meta-object system as a table of typed properties. Every
 * entry is given a reader and no writer, and there are no accessors here, so a caller reads a
 * value by its bus name. The table is built once, on the first call of staticMetaObject().
 */
#include "OrgFreedesktopGeoClue2LocationInterface.h"

#include "TypedProperty.h"

using Location = OrgFreedesktopGeoClue2LocationInterface;

const ZMetaObject &Location::staticMetaObject()
{
    const auto read = ZMetaProperty::Read;
    // busType<Timestamp>() only makes the type's id and name known; the operators that marshal its
    // structure are registered separately, by registerTimestampMarshallOperators().
    static const ZMetaObject meta =
        ZMetaObjectBuilder("OrgFreedesktopGeoClue2LocationInterface",
                           &ZDBusAbstractInterface::staticMetaObject())
            .property("Accuracy", busType<double>(), read, propertyReader())
            .property("Altitude", busType<double>(), read, propertyReader())
            .property("Description", busType<ZString>(), read, propertyReader())
            .property("Heading", busType<double>(), read, propertyReader())
            .property("Latitude", busType<double>(), read, propertyReader())
            .property("Longitude", busType<double>(), read, propertyReader())
            .property("Speed", busType<double>(), read, propertyReader())
            .property("Timestamp", busType<Timestamp>(), read, propertyReader())
            .build();
    return meta;
}

Z_OBJECT_IMPL(OrgFreedesktopGeoClue2LocationInterface, ZDBusAbstractInterface)

Location::OrgFreedesktopGeoClue2LocationInterface(const ZString &service, const ZString &path,
                                                  const ZDBusConnection &connection,
                                                  ZObject *parent)
    : ZDBusAbstractInterface(service, path, staticInterfaceName(), connection, parent)
{}

Location::~OrgFreedesktopGeoClue2LocationInterface() = default;
