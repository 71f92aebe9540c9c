#include <zu/positioning/ZGeoPositionInfoSource.h>

#include "ZPositioningLogging.h"

#include <zu/core/ZDebug.h>
#include <zu/positioning/ZPositionPluginLoader.h>

#include <algorithm>

const ZMetaObject &ZGeoPositionInfoSource::staticMetaObject()
{
    static const ZMetaObject metaObject =
        ZMetaObjectBuilder("ZGeoPositionInfoSource", &ZObject::staticMetaObject())
            .signal("positionUpdated", &ZGeoPositionInfoSource::positionUpdated,
                    {"ZGeoPositionInfo"}, {"update"})
            .signal("updateTimeout", &ZGeoPositionInfoSource::updateTimeout)
            .signal("error", &ZGeoPositionInfoSource::error, {"ZGeoPositionInfoSource::Error"},
                    {"positioningError"})
            .build();
    return metaObject;
}

Z_OBJECT_IMPL(ZGeoPositionInfoSource, ZObject)

ZGeoPositionInfoSource::ZGeoPositionInfoSource(ZObject *parent) : ZObject(parent)
{
    // Queued invocations copy their arguments through the type registry by
    // name, so the signals' value types must be known before the first one.
    ZMetaTypeId<ZGeoPositionInfo>::id();
    ZMetaTypeId<ZGeoPositionInfoSource::Error>::id();
}

ZGeoPositionInfoSource::~ZGeoPositionInfoSource() = default;

void ZGeoPositionInfoSource::setUpdateInterval(int msec)
{
    m_updateInterval = msec;
}

void ZGeoPositionInfoSource::setPreferredPositioningMethods(PositioningMethods methods)
{
    m_preferredMethods = methods;
}

namespace {

bool offersProvider(const ZPositionPluginMetaData &plugin, const ZString &name)
{
    return plugin.provider == name ||
           std::find(plugin.keys.begin(), plugin.keys.end(), name) != plugin.keys.end();
}

} // namespace

namespace {

// The first of `plugins` (best priority first) that `accepts` and that makes a
// source. A plug-in that is listed but cannot be loaded (a broken copy earlier
// in the search path, say) must not hide a working one behind it: the next one
// is tried, with a warning that says which one is used instead.
template <class Accepts>
ZGeoPositionInfoSource *firstWorking(const std::vector<ZPositionPluginMetaData> &plugins,
                                     Accepts accepts, ZObject *parent, bool *anyAccepted)
{
    bool failedBefore = false;
    for (const ZPositionPluginMetaData &plugin : plugins) {
        if (!plugin.position || !accepts(plugin))
            continue;
        *anyAccepted = true;
        if (failedBefore) {
            zCWarning(zuPositioningLog()) << "Falling back to the position plug-in" << plugin.path;
        }
        if (ZGeoPositionInfoSource *source = ZPositionPluginLoader::createSource(plugin, parent))
            return source;
        failedBefore = true;
    }
    return nullptr;
}

} // namespace

ZGeoPositionInfoSource *ZGeoPositionInfoSource::createSource(const ZString &sourceName,
                                                             ZObject *parent)
{
    bool offered = false;
    ZGeoPositionInfoSource *source = firstWorking(
        ZPositionPluginLoader::discover(),
        [&](const ZPositionPluginMetaData &plugin) { return offersProvider(plugin, sourceName); },
        parent, &offered);
    if (!offered)
        zCWarning(zuPositioningLog()) << "No position plug-in offers" << sourceName;
    return source;
}

ZGeoPositionInfoSource *ZGeoPositionInfoSource::createDefaultSource(ZObject *parent)
{
    bool found = false;
    ZGeoPositionInfoSource *source = firstWorking(
        ZPositionPluginLoader::discover(), [](const ZPositionPluginMetaData &) { return true; },
        parent, &found);
    if (!found)
        zCWarning(zuPositioningLog()) << "No position plug-in found";
    return source;
}

std::vector<ZString> ZGeoPositionInfoSource::availableSources()
{
    std::vector<ZString> names;
    for (const ZPositionPluginMetaData &plugin : ZPositionPluginLoader::discover()) {
        if (plugin.position &&
            std::find(names.begin(), names.end(), plugin.provider) == names.end())
            names.push_back(plugin.provider);
    }
    return names;
}
