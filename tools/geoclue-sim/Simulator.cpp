#include "Simulator.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/signalfd.h>
#include <sys/wait.h>

#include "child/ChildSignals.h"
#include "tracks/FixedPositionSource.h"
#include "tracks/TrackSource.h"

namespace geosim {

namespace {
constexpr const char *serviceName = "org.freedesktop.GeoClue2";
// How long the bus may take to answer the connection's Hello.
constexpr uint64_t busAnswerTimeoutUs = 5000000;

std::string errnoText(const char *what, int r)
{
    return std::string(what) + ": " + std::strerror(-r);
}
} // namespace

Simulator::Simulator(SimOptions options, Track track)
    : m_options(std::move(options)), m_track(std::move(track))
{}

Simulator::~Simulator()
{
    tearDown();
}

int Simulator::run()
{
    std::string error;
    if (!setUp(error))
        return failedStart(error);
    int status = 0;
    const int r = sd_event_loop(m_event.get());
    status = r < 0 ? 1 : r;
    tearDown();
    return status;
}

int Simulator::failedStart(const std::string &error)
{
    int status = 1;
    if (m_signalled)
        sd_event_get_exit_code(m_event.get(), &status); // ended by a signal: no error to tell
    else
        std::fprintf(stderr, "zu-geoclue-sim: %s\n", error.c_str());
    tearDown();
    return status;
}

bool Simulator::setUp(std::string &error)
{
    int r = ChildSignals::blockForEventLoop();
    sd_event *event = nullptr;
    if (r >= 0)
        r = sd_event_new(&event);
    if (r < 0) {
        error = errnoText("cannot make the event loop", r);
        return false;
    }
    m_event.reset(event);
    // A hang-up (the terminal closed, a session ended) ends it as cleanly as
    // SIGTERM: the command stopped, the private bus and its directory removed.
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    for (int i = 0; i < 3; ++i) {
        sd_event_source *source = nullptr;
        r = sd_event_add_signal(event, &source, signals[i], onSignal, this);
        if (r < 0) {
            error = errnoText("cannot watch signals", r);
            return false;
        }
        m_signalSources[i].reset(source);
    }
    std::string address;
    if (m_options.privateBus) {
        if (!m_daemon.start(error))
            return false;
        address = m_daemon.address();
    } else if (m_options.bus != "system" && m_options.bus != "session") {
        address = m_options.bus;
    }
    if (!connect(address, error) || !exportService(error) || !startSource(error))
        return false;
    if (m_options.privateBus) {
        // With --exec, standard output is the command's: the address goes
        // aside so that a pipe from the command gets nothing else.
        FILE *out = m_options.command.empty() ? stdout : stderr;
        std::fprintf(out, "DBUS_SYSTEM_BUS_ADDRESS=%s\n", address.c_str());
        std::fflush(out);
    }
    return m_options.command.empty() || startCommand(address, error);
}

bool Simulator::connect(const std::string &address, std::string &error)
{
    sd_bus *bus = nullptr;
    int r = 0;
    if (!address.empty()) {
        r = sd_bus_new(&bus);
        if (r >= 0)
            r = sd_bus_set_address(bus, address.c_str());
        if (r >= 0)
            r = sd_bus_set_bus_client(bus, 1);
        if (r >= 0)
            r = sd_bus_start(bus);
    } else if (m_options.bus == "session") {
        r = sd_bus_open_user(&bus);
    } else {
        r = sd_bus_open_system(&bus);
    }
    m_bus.reset(bus);
    if (r < 0) {
        error = errnoText(
            ("cannot connect to the " + (address.empty() ? m_options.bus : address) + " bus")
                .c_str(),
            r);
        return false;
    }
    r = sd_bus_attach_event(bus, m_event.get(), SD_EVENT_PRIORITY_NORMAL);
    if (r >= 0)
        r = sd_bus_set_exit_on_disconnect(bus, 1);
    if (r < 0) {
        error = errnoText("cannot attach the bus to the event loop", r);
        return false;
    }
    return waitUntilReady(address.empty() ? m_options.bus : address, error);
}

// sd-bus would wait for the bus's answer to Hello in the first call that needs
// it, for minutes and deaf to signals. The wait happens here instead, in the
// event loop (so that SIGINT and SIGTERM end it) and bounded.
bool Simulator::waitUntilReady(const std::string &label, std::string &error)
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t deadline = static_cast<uint64_t>(now.tv_sec) * 1000000 +
                              static_cast<uint64_t>(now.tv_nsec) / 1000 + busAnswerTimeoutUs;
    while (true) {
        const int ready = sd_bus_is_ready(m_bus.get());
        if (ready > 0)
            return true;
        const int state = sd_event_get_state(m_event.get());
        if (m_signalled || ready < 0 || state == SD_EVENT_EXITING || state == SD_EVENT_FINISHED) {
            error = "the bus at " + label + " closed the connection before it answered";
            return false;
        }
        clock_gettime(CLOCK_MONOTONIC, &now);
        const uint64_t current =
            static_cast<uint64_t>(now.tv_sec) * 1000000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
        if (current >= deadline) {
            error = "the bus at " + label + " did not answer within " +
                    std::to_string(busAnswerTimeoutUs / 1000000) + " s";
            return false;
        }
        const int r = sd_event_run(m_event.get(), deadline - current);
        if (r < 0 && !m_signalled) {
            error = errnoText(("cannot wait for the bus at " + label).c_str(), r);
            return false;
        }
    }
}

bool Simulator::exportService(std::string &error)
{
    ServiceSettings settings;
    settings.verbose = m_options.verbose;
    settings.deniedDesktopIds = m_options.deniedDesktopIds;
    settings.staleAfterMs = m_options.staleAfterMs;
    settings.sourceLevel = m_options.sourceLevel;
    settings.agentWhitelist = m_options.agentWhitelist;
    settings.requireAgent = m_options.requireAgent;
    m_context = std::make_unique<ServiceContext>(m_bus.get(), m_event.get(), std::move(settings));
    m_manager = std::make_unique<ManagerObject>(
        *m_context, m_options.accuracyLevel.value_or(m_options.sourceLevel));
    m_control = std::make_unique<ControlObject>(*m_context, *m_manager);
    m_gone = std::make_unique<GoneObjects>(m_bus.get());
    int r = m_manager->publish();
    if (r >= 0)
        r = m_control->publish();
    if (r >= 0)
        r = m_gone->publish();
    if (r < 0) {
        error = errnoText("cannot export the service objects", r);
        return false;
    }
    // The objects are in place before the name appears, so a client that sees
    // the name can use them at once.
    r = sd_bus_request_name(m_bus.get(), serviceName, 0);
    if (r < 0) {
        error = r == -EEXIST ? std::string(serviceName) + " already has an owner on this bus"
                             : errnoText("cannot own org.freedesktop.GeoClue2", r);
        return false;
    }
    return true;
}

bool Simulator::startSource(std::string &error)
{
    ManagerObject *manager = m_manager.get();
    // A fixed position is held, known at once to every client that starts;
    // a track is a receiver, which the idle service stops.
    const auto origin =
        m_options.position ? ManagerObject::FixOrigin::Held : ManagerObject::FixOrigin::Receiver;
    FixSink sink = [manager, origin](std::shared_ptr<const Fix> fix) {
        manager->publishFix(std::move(fix), origin);
    };
    if (m_options.position) {
        m_source = std::make_unique<FixedPositionSource>(m_event.get(), *m_options.position,
                                                         m_options.periodMs, std::move(sink));
        const int r = m_source->start();
        if (r < 0)
            error = errnoText("cannot start the fixed position", r);
        return r >= 0;
    }
    if (m_track.empty()) {
        // Not an error (a test publishes its own fixes), but a riddle to
        // someone who expected positions.
        std::fprintf(stderr, "zu-geoclue-sim: neither --position nor --track: no fix is served "
                             "until one is published through the control interface\n");
        return true;
    }
    // A replay begins when the first client starts, so that nothing of the
    // track is lost to the time before the application is ready, and pauses
    // while the service idles, as the service's own source stops.
    m_source = std::make_unique<TrackSource>(m_event.get(), std::move(m_track), m_options.speed,
                                             m_options.loop, std::move(sink));
    FixSource *source = m_source.get();
    m_manager->setInUseHook([source](bool inUse) {
        if (!inUse)
            source->pause();
        else if (source->start() < 0)
            std::fprintf(stderr, "zu-geoclue-sim: cannot start the track replay\n");
    });
    return true;
}

bool Simulator::startCommand(const std::string &address, std::string &error)
{
    if (!m_options.keepDataHome && !m_dataHome.start(error))
        return false;
    if (m_options.sessionBus && !startSessionBus(address, error))
        return false;
    const pid_t pid = m_command.start(m_options.command, address, m_sessionDaemon.address(),
                                      m_dataHome.path(), error);
    if (pid < 0)
        return false;
    sd_event_source *source = nullptr;
    const int r = sd_event_add_child(m_event.get(), &source, pid, WEXITED, onChildExit, this);
    if (r < 0) {
        error = errnoText("cannot watch the command", r);
        return false;
    }
    m_childSource.reset(source);
    return true;
}

// The services that the session bus starts (the portal, its permission store)
// ask the simulator, and keep what they store in the command's data home.
bool Simulator::startSessionBus(const std::string &address, std::string &error)
{
    PrivateBusDaemon::Environment environment;
    if (!address.empty())
        environment.emplace_back("DBUS_SYSTEM_BUS_ADDRESS", address);
    if (!m_dataHome.path().empty())
        environment.emplace_back("XDG_DATA_HOME", m_dataHome.path());
    if (!m_sessionDaemon.start(error, environment)) {
        error = "cannot start the private session bus: " + error;
        return false;
    }
    return true;
}

int Simulator::onSignal(sd_event_source *, const struct signalfd_siginfo *info, void *userdata)
{
    auto *self = static_cast<Simulator *>(userdata);
    self->m_signalled = true;
    const int status = self->m_command.pid() > 0 ? 128 + static_cast<int>(info->ssi_signo) : 0;
    self->m_childSource.reset();
    self->m_command.terminate();
    return sd_event_exit(self->m_event.get(), status);
}

int Simulator::onChildExit(sd_event_source *, const siginfo_t *info, void *userdata)
{
    auto *self = static_cast<Simulator *>(userdata);
    int waitStatus = 0;
    // The event loop has seen the exit; reap it here for the status.
    waitpid(info->si_pid, &waitStatus, 0);
    self->m_command.forget();
    return sd_event_exit(self->m_event.get(), ChildCommand::exitStatus(waitStatus));
}

void Simulator::tearDown()
{
    m_childSource.reset();
    m_command.terminate();
    m_dataHome.stop();
    m_source.reset();
    m_gone.reset();
    m_control.reset();
    m_manager.reset();
    m_context.reset();
    // Flushing a connection that the bus never answered would wait for the
    // answer first: such a connection is closed without a flush.
    if (m_bus && sd_bus_is_ready(m_bus.get()) <= 0)
        sd_bus_close(m_bus.get());
    m_bus.reset();
    m_daemon.stop();
    for (EventSourcePtr &source : m_signalSources)
        source.reset();
    m_event.reset();
}

} // namespace geosim
