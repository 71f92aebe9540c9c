#pragma once

// The position-source interface that applications use, and the functions
// that find plug-ins and make sources from them. A source is a ZObject owned
// by the parent it is given. Thread: use it on the thread that made it; nothing in it is locked.

#include <zu/core/ZExport.h>
#include <zu/core/ZObject.h>
#include <zu/core/ZString.h>
#include <zu/positioning/ZGeoPositionInfo.h>

#include <cstdint>
#include <vector>

// The position-source interface that applications use; plug-ins implement it.
class ZU_POSITIONING_EXPORT ZGeoPositionInfoSource : public ZObject
{
    Z_OBJECT
public:
    enum Error
    {
        AccessError = 0,
        ClosedError = 1,
        UnknownSourceError = 2,
        NoError = 3
    };
    // Compared as whole values.
    enum PositioningMethod : uint32_t
    {
        NoPositioningMethods = 0x00000000u,
        SatellitePositioningMethods = 0x000000FFu,
        NonSatellitePositioningMethods = 0xFFFFFF00u,
        AllPositioningMethods = 0xFFFFFFFFu,
    };
    using PositioningMethods = uint32_t;

    explicit ZGeoPositionInfoSource(ZObject *parent = nullptr);
    ~ZGeoPositionInfoSource() override;

    // Virtuals in this order, after ZObject's. The two setters store the value
    // as given (no clamping).
    virtual void setUpdateInterval(int msec);
    virtual void setPreferredPositioningMethods(PositioningMethods methods);
    virtual ZGeoPositionInfo lastKnownFix(bool satelliteOnly = false) const = 0;
    virtual PositioningMethods supportedMethods() const = 0;
    virtual int minimumInterval() const = 0;
    virtual Error currentError() const = 0;
    virtual void startUpdates() = 0;
    virtual void endUpdates() = 0;
    virtual void requestSingleUpdate(int timeout = 0) = 0;

    int updateInterval() const { return m_updateInterval; }
    PositioningMethods preferredPositioningMethods() const { return m_preferredMethods; }
    const ZString &sourceName() const { return m_sourceName; }

    ZSignal<ZGeoPositionInfo> positionUpdated;
    ZSignal<> updateTimeout;
    ZSignal<ZGeoPositionInfoSource::Error> error;

    // The best plug-in for a provider name (highest priority), the best of all,
    // and the provider names found. nullptr when none can be made.
    static ZGeoPositionInfoSource *createSource(const ZString &sourceName, ZObject *parent);
    static ZGeoPositionInfoSource *createDefaultSource(ZObject *parent);
    static std::vector<ZString> availableSources();

private:
    friend class ZPositionPluginLoader;
    int m_updateInterval = 0;
    PositioningMethods m_preferredMethods = AllPositioningMethods;
    ZString m_sourceName;
};

Z_DECLARE_METATYPE(ZGeoPositionInfoSource::Error)
