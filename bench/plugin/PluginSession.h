#pragma once

#include <functional>

class ZGeoPositionInfoSource;
class ZGeoPositionInfo;
class ZObject;

// A framework application's use of the plug-in: the "geoclue2" source made
// by name through the positioning module, a receiver of positionUpdated, and
// the event loop of the ZCoreApplication that must exist already.
class PluginSession
{
public:
    explicit PluginSession(ZObject *parent);
    bool isValid() const { return m_source != nullptr; }
    ZGeoPositionInfoSource *source() const { return m_source; }
    // Called for every position, on the event loop's thread.
    void onPosition(std::function<void(const ZGeoPositionInfo &)> callback);
    // startUpdates, then the event loop until quit() is called.
    int run();
    static void quit();

private:
    ZGeoPositionInfoSource *m_source = nullptr;
};
