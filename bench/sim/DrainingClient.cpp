/*
 * Opens its own sd-bus connection, starts a GeoClue2 client on it and counts the LocationUpdated
 * signals that arrive. start() makes all its bus calls on the caller's thread and only then
 * launches the reader, because one sd_bus connection must not be used by two threads at once. The
 * reader dispatches each message to the filter, which raises the counter under the mutex, and
 * waitForUpdates() sleeps on the condition variable until the counter is high enough.
 */
#include "DrainingClient.h"
#include <support/BusConnection.h>

#include <cstring>

namespace simbench {

namespace {
constexpr const char *service = "org.freedesktop.GeoClue2";
constexpr const char *clientInterface = "org.freedesktop.GeoClue2.Client";
// How long the reader sleeps at most before it looks at the stop flag.
constexpr uint64_t wakeUpUs = 100000;
} // namespace

DrainingClient::~DrainingClient()
{
    // The reader may be asleep in sd_bus_wait, so the join can take about 100 ms. It has to finish
    // before the members are destroyed, since the thread uses the bus.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

bool DrainingClient::start(const std::string &address)
{
    sd_bus *bus = nullptr;
    int r = zutest::openBusAt(address, &bus);
    m_bus.reset(bus);
    sd_bus_slot *filter = nullptr;
    if (r >= 0)
        r = sd_bus_add_filter(bus, &filter, onMessage, this);
    m_filter.reset(filter);
    if (r < 0 || !startClient())
        return false;
    m_thread = std::thread([this] { drain(); });
    return true;
}

bool DrainingClient::startClient()
{
    sd_bus_message *reply = nullptr;
    const char *path = nullptr;
    int r =
        sd_bus_call_method(m_bus.get(), service, "/org/freedesktop/GeoClue2/Manager",
                           "org.freedesktop.GeoClue2.Manager", "GetClient", nullptr, &reply, "");
    if (r >= 0)
        r = sd_bus_message_read(reply, "o", &path);
    // The path points into the reply's memory, so it is copied before the reply is released.
    const std::string clientPath = r >= 0 ? path : "";
    sd_bus_message_unref(reply);
    if (r >= 0)
        r = sd_bus_set_property(m_bus.get(), service, clientPath.c_str(), clientInterface,
                                "DesktopId", nullptr, "s", "zu-sim-bench");
    // A client that asks for no accuracy level is served nothing, as by the
    // real service: it asks for the exact level.
    if (r >= 0)
        r = sd_bus_set_property(m_bus.get(), service, clientPath.c_str(), clientInterface,
                                "RequestedAccuracyLevel", nullptr, "u", 8u);
    if (r >= 0)
        r = sd_bus_call_method(m_bus.get(), service, clientPath.c_str(), clientInterface, "Start",
                               nullptr, nullptr, "");
    return r >= 0;
}

int DrainingClient::onMessage(sd_bus_message *message, void *userdata, sd_bus_error *)
{
    if (sd_bus_message_is_signal(message, clientInterface, "LocationUpdated")) {
        auto *self = static_cast<DrainingClient *>(userdata);
        std::lock_guard lock(self->m_mutex);
        ++self->m_updates;
    }
    // Zero lets sd-bus go on to its other handlers; this filter just watches.
    return 0;
}

void DrainingClient::drain()
{
    while (!m_stop) {
        int r = sd_bus_process(m_bus.get(), nullptr);
        // Zero means nothing is left to process, so waiters are woken once per drained burst and
        // not once per signal.
        if (r == 0) {
            m_arrived.notify_all();
            r = sd_bus_wait(m_bus.get(), wakeUpUs);
        }
        if (r < 0)
            break;
    }
    m_arrived.notify_all();
}

bool DrainingClient::waitForUpdates(uint64_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_arrived.wait_for(lock, timeout, [&] { return m_updates >= count; });
}

} // namespace simbench
