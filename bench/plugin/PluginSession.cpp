/*
 * Creates the source in the constructor and starts it just before entering the event loop;
 * onPosition() and run() dereference it, so isValid() must hold first.
 */
#include "PluginSession.h"

#include <zu/core/ZCoreApplication.h>
#include <zu/positioning/ZGeoPositionInfoSource.h>

PluginSession::PluginSession(ZObject *parent)
    : m_source(ZGeoPositionInfoSource::createSource(ZString::fromUtf8("geoclue2"), parent))
{}

void PluginSession::onPosition(std::function<void(const ZGeoPositionInfo &)> callback)
{
    // With the source as context object too, the connection ends when it is destroyed.
    ZObject::connect(
        m_source, &ZGeoPositionInfoSource::positionUpdated, m_source,
        [callback = std::move(callback)](const ZGeoPositionInfo &info) { callback(info); });
}

int PluginSession::run()
{
    m_source->startUpdates();
    return ZCoreApplication::exec();
}

void PluginSession::quit()
{
    ZCoreApplication::quit();
}
