/*
 * Creates GeoClue2 position sources for the host and answers its run-time type queries. The host
 * casts the root object by name through metacast, then calls the create methods; only positions
 * are offered.
 */
#include "ZGeoPositionInfoSourceFactoryGeoclue2.h"

#include <source/ZGeoPositionInfoSourceGeoclue2.h>

#include <cstring>

namespace {

// Shared by the meta-object and metacast so that they agree; the plug-in's metadata block spells
// the name out separately.
constexpr const char *className = "ZGeoPositionInfoSourceFactoryGeoclue2";

bool sameName(const char *a, const char *b)
{
    // Compares the text, not the pointers, since the host's copy of a name may lie at another
    // address.
    return std::strcmp(a, b) == 0;
}

} // namespace

const ZMetaObject &ZGeoPositionInfoSourceFactoryGeoclue2::staticMetaObject()
{
    // Built on first use, so that loading the library runs none of its code.
    static const ZMetaObject metaObject =
        ZMetaObjectBuilder(className, &ZObject::staticMetaObject()).build();
    return metaObject;
}

const ZMetaObject *ZGeoPositionInfoSourceFactoryGeoclue2::metaObject() const
{
    return &staticMetaObject();
}

void *ZGeoPositionInfoSourceFactoryGeoclue2::metacast(const char *name)
{
    if (!name)
        return nullptr;
    if (sameName(name, className))
        return static_cast<void *>(this);
    // Casts to the interface before void, because the interface part may lie at another address
    // than the object itself.
    if (sameName(name, "ZGeoPositionInfoSourceFactory") ||
        sameName(name, ZGeoPositionInfoSourceFactory_iid))
        return static_cast<void *>(static_cast<ZGeoPositionInfoSourceFactory *>(this));
    return ZObject::metacast(name);
}

int ZGeoPositionInfoSourceFactoryGeoclue2::metacall(ZMetaObject::Call call, int index, void **args)
{
    // The meta-object adds no members of its own, so the index goes on unchanged.
    return ZObject::metacall(call, index, args);
}

ZGeoPositionInfoSource *ZGeoPositionInfoSourceFactoryGeoclue2::createPositionSource(ZObject *parent)
{
    // Owned by `parent` through the object tree, or handed to the caller.
    return new ZGeoPositionInfoSourceGeoclue2(parent);
}

ZGeoSatelliteInfoSource *ZGeoPositionInfoSourceFactoryGeoclue2::createSatelliteSource(ZObject *)
{
    // Agrees with the metadata block, which declares Satellite false, as it does Monitor for the
    // method below.
    return nullptr;
}

ZGeoAreaMonitorSource *ZGeoPositionInfoSourceFactoryGeoclue2::createAreaMonitor(ZObject *)
{
    return nullptr;
}
