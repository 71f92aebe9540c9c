#pragma once

/// \file
/// The position-source interface that applications use, and the functions
/// that find plug-ins and make sources from them (ZGeoPositionInfoSource).

#include <zu/core/ZExport.h>
#include <zu/core/ZObject.h>
#include <zu/core/ZString.h>
#include <zu/positioning/ZGeoPositionInfo.h>

#include <cstdint>
#include <vector>

/// The position-source interface that applications use; position plug-ins
/// implement it. An application gets a source from createDefaultSource() or
/// createSource(), connects to its signals and asks for positions with
/// startUpdates() or requestSingleUpdate(); everything it is told arrives
/// through positionUpdated(), updateTimeout() and error().
///
/// Ownership: a source belongs to the parent it is given (the application
/// object, say) or, without one, to the caller, who deletes it. It may be
/// deleted at any time, also from inside a handler of one of its own signals;
/// deleting it ends its updates and gives back what it holds of the service.
///
/// Thread: a source lives in the thread that made it, which must run an event
/// loop (ZCoreApplication::exec()). Every operation is called there, and every
/// signal is emitted there, from the loop, except where a member says it is
/// emitted inside the call. Nothing is locked.
///
/// Errors are values: an operation never throws; a failure is emitted as
/// error() and kept for currentError().
class ZU_POSITIONING_EXPORT ZGeoPositionInfoSource : public ZObject
{
    Z_OBJECT
public:
    /// What went wrong, as error() and currentError() tell it.
    enum Error
    {
        /// The location service refused, failed or could not be reached: it is not
        /// running or not installed, it denies this application (or the user did), or
        /// it stopped answering and did not come back.
        AccessError = 0,
        /// The bus to the location service was lost while positions were wanted;
        /// nothing comes from this source any more.
        ClosedError = 1,
        /// Any other failure of the source.
        UnknownSourceError = 2,
        /// Nothing has failed.
        NoError = 3
    };
    /// Ways of positioning. Compared as whole values, not bit by bit.
    enum PositioningMethod : uint32_t
    {
        /// None: no position can be had.
        NoPositioningMethods = 0x00000000u,
        /// Satellite positioning (GPS and the like).
        SatellitePositioningMethods = 0x000000FFu,
        /// Everything else: network, Wi-Fi, cell towers, IP address.
        NonSatellitePositioningMethods = 0xFFFFFF00u,
        /// Any method, satellite positioning included.
        AllPositioningMethods = 0xFFFFFFFFu,
    };
    /// A PositioningMethod value.
    using PositioningMethods = uint32_t;

    /// For plug-ins: the base of a source owned by `parent`. Applications get their
    /// sources from createSource() or createDefaultSource().
    explicit ZGeoPositionInfoSource(ZObject *parent = nullptr);
    /// Ends the source's updates and requests without a signal: no handler of it
    /// runs afterwards.
    ~ZGeoPositionInfoSource() override;

    /// The interval, in milliseconds, that the application would like between
    /// positions; 0 (the default) leaves it to the source. A wish, not a promise:
    /// positions may come more or less often, and no sooner than minimumInterval()
    /// allows. The value is stored as given (no clamping); a source that runs
    /// passes it on at once. The virtual functions come in this order, after
    /// ZObject's.
    virtual void setUpdateInterval(int msec);
    /// The methods the application would rather have positions from; the source
    /// may take them as an accuracy to ask for. Stored as given; AllPositioningMethods
    /// by default.
    virtual void setPreferredPositioningMethods(PositioningMethods methods);
    /// The last position the source knows, at once and without asking anyone: the
    /// newest one it handed on, or one stored from an earlier run (which may be old,
    /// and carries a coordinate and a time stamp but no accuracy). An invalid record
    /// when it knows none. With `satelliteOnly`, only a position from satellite
    /// positioning counts (a stored one never does).
    virtual ZGeoPositionInfo lastKnownFix(bool satelliteOnly = false) const = 0;
    /// The methods the source can offer now. It may ask the location service and
    /// block until it answers; a failure to ask is emitted as error(), inside this
    /// call, and gives NoPositioningMethods.
    virtual PositioningMethods supportedMethods() const = 0;
    /// The shortest interval, in milliseconds, at which the source hands on
    /// positions; also the shortest timeout requestSingleUpdate() accepts.
    virtual int minimumInterval() const = 0;
    /// The last error emitted, NoError while none. A source may keep it after later
    /// operations succeed: with the geoclue2 plug-in it is never cleared.
    virtual Error currentError() const = 0;
    /// Starts continuous updates: a positionUpdated() for every new position, until
    /// endUpdates(). Returns at once; nothing is emitted inside the call.
    ///
    /// The first position may be the stored last position (the one lastKnownFix()
    /// gives), handed on from the event loop right after this call returns, before
    /// the service has been asked: it may be old, and it has no accuracy or other
    /// attributes. Compare its timestamp() with the time now, or wait for the next,
    /// when that matters. New positions follow as the service finds them. A failure
    /// (the service absent, access refused) comes as error(). Calling it while
    /// updates run changes nothing (a warning is logged).
    virtual void startUpdates() = 0;
    /// Ends continuous updates. A single update that was asked for goes on until it
    /// has its position or times out. Calling it while no updates run changes
    /// nothing (a warning is logged).
    virtual void endUpdates() = 0;
    /// Asks for one position within `timeout` milliseconds (0: the source's default;
    /// two minutes with the geoclue2 plug-in). Returns at once; the position comes
    /// as one positionUpdated(), or updateTimeout() when none came in time. A
    /// timeout below minimumInterval(), a negative one included, emits
    /// updateTimeout() at once, inside this call. A request while another is
    /// pending is ignored: the first keeps its timeout. The stored last position is
    /// not handed on for a single update.
    virtual void requestSingleUpdate(int timeout = 0) = 0;

    /// The interval last set with setUpdateInterval(); 0 by default.
    int updateInterval() const { return m_updateInterval; }
    /// The methods last set with setPreferredPositioningMethods().
    PositioningMethods preferredPositioningMethods() const { return m_preferredMethods; }
    /// The provider name of the plug-in that made the source ("geoclue2").
    const ZString &sourceName() const { return m_sourceName; }

    /// Signal: a position, from the event loop: one for each new location the
    /// service reports, the first after startUpdates() possibly the stored last
    /// position (see startUpdates()). Its timestamp() is when the service
    /// determined it (the time of arrival when the service gave none), in local
    /// time; its attributes (ZGeoPositionInfo::HorizontalAccuracy,
    /// ZGeoPositionInfo::Direction, ...) are set where the service knows them.
    ZSignal<ZGeoPositionInfo> positionUpdated;
    /// Signal: a requestSingleUpdate() got no position in time (or its timeout was
    /// below minimumInterval(), then inside the call). Not an error: the request has
    /// ended, and the application may ask again, from the handler too.
    ZSignal<> updateTimeout;
    /// Signal: a failure, with its kind; currentError() already gives it inside the
    /// handler. After an AccessError the source tries again when the application
    /// asks again (endUpdates() and startUpdates(), or a new requestSingleUpdate())
    /// or when the service comes back on the bus; after a ClosedError nothing
    /// will come from this source.
    ZSignal<ZGeoPositionInfoSource::Error> error;

    /// A source of the plug-in of the highest priority that offers the provider
    /// `sourceName` ("geoclue2"), owned by `parent`; a plug-in that fails to load
    /// gives way to the next. Null when no plug-in offers it or none can make a
    /// source. Looking for plug-ins reads their files; no service is asked yet.
    static ZGeoPositionInfoSource *createSource(const ZString &sourceName, ZObject *parent);
    /// A source of the plug-in of the highest priority of all, owned by `parent`;
    /// null when there is none that can make a source.
    static ZGeoPositionInfoSource *createDefaultSource(ZObject *parent);
    /// The provider names of the position plug-ins found, best priority first, each
    /// once.
    static std::vector<ZString> availableSources();

private:
    friend class ZPositionPluginLoader;
    int m_updateInterval = 0;
    PositioningMethods m_preferredMethods = AllPositioningMethods;
    ZString m_sourceName;
};

Z_DECLARE_METATYPE(ZGeoPositionInfoSource::Error)
