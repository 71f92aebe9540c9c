#include <zu/positioning/ZGeoPositionInfoSource.h>

#include <zu/core/ZDebug.h>
#include <zu/positioning/ZPositionPluginLoader.h>
#include <zu/positioning/ZPositioningLogging.h>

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

ZGeoPositionInfoSource *ZGeoPositionInfoSource::createSource(const ZString &sourceName,
                                                             ZObject *parent)
{
    // discover() lists the best priority first, so the first match is the one.
    for (const ZPositionPluginMetaData &plugin : ZPositionPluginLoader::discover()) {
        if (plugin.position && offersProvider(plugin, sourceName))
            return ZPositionPluginLoader::createSource(plugin, parent);
    }
    zCWarning(zuPositioningLog()) << "No position plug-in offers" << sourceName;
    return nullptr;
}

ZGeoPositionInfoSource *ZGeoPositionInfoSource::createDefaultSource(ZObject *parent)
{
    for (const ZPositionPluginMetaData &plugin : ZPositionPluginLoader::discover()) {
        if (plugin.position)
            return ZPositionPluginLoader::createSource(plugin, parent);
    }
    zCWarning(zuPositioningLog()) << "No position plug-in found";
    return nullptr;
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
