#pragma once

#include <memory>
#include <string>

#include "child/ChildCommand.h"
#include "child/PrivateBusDaemon.h"
#include "child/PrivateDataHome.h"
#include "control/ControlObject.h"
#include "objects/GoneObjects.h"
#include "objects/ManagerObject.h"
#include "objects/ServiceContext.h"
#include "options/SimOptions.h"
#include "sdbus/SdBusHandles.h"
#include "tracks/FixSource.h"
#include "tracks/TrackPoint.h"

namespace geosim {

// The whole service: event loop, bus connection, the GeoClue2 objects, the
// control interface, the fix source, and for --private/--exec the bus daemon
// and the command it runs.
class Simulator
{
public:
    Simulator(SimOptions options, Track track);
    ~Simulator();
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;

    // Serves until SIGINT/SIGTERM, the end of the --exec command or the loss of
    // the bus; the exit status.
    int run();

private:
    bool setUp(std::string &error);
    int failedStart(const std::string &error);
    bool waitUntilReady(const std::string &label, std::string &error);
    bool connect(const std::string &address, std::string &error);
    bool exportService(std::string &error);
    bool startSource(std::string &error);
    bool startCommand(const std::string &address, std::string &error);
    bool startSessionBus(const std::string &address, std::string &error);
    static int onSignal(sd_event_source *source, const struct signalfd_siginfo *info,
                        void *userdata);
    static int onChildExit(sd_event_source *source, const siginfo_t *info, void *userdata);
    void tearDown();

    SimOptions m_options;
    Track m_track;
    PrivateBusDaemon m_daemon;
    PrivateBusDaemon m_sessionDaemon{PrivateBusDaemon::Kind::Session};
    ChildCommand m_command;
    PrivateDataHome m_dataHome;
    EventPtr m_event;
    EventSourcePtr m_signalSources[3];
    EventSourcePtr m_childSource;
    BusPtr m_bus;
    std::unique_ptr<ServiceContext> m_context;
    std::unique_ptr<ManagerObject> m_manager;
    std::unique_ptr<ControlObject> m_control;
    std::unique_ptr<GoneObjects> m_gone;
    std::unique_ptr<FixSource> m_source;
    bool m_signalled = false; // SIGINT, SIGTERM or SIGHUP came
};

} // namespace geosim
