#include "DrainingClient.h"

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
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    sd_bus_slot_unref(m_filter);
    sd_bus_flush_close_unref(m_bus);
}

bool DrainingClient::start(const std::string &address)
{
    int r = sd_bus_new(&m_bus);
    if (r >= 0)
        r = sd_bus_set_address(m_bus, address.c_str());
    if (r >= 0)
        r = sd_bus_set_bus_client(m_bus, 1);
    if (r >= 0)
        r = sd_bus_start(m_bus);
    if (r >= 0)
        r = sd_bus_add_filter(m_bus, &m_filter, onMessage, this);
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
        sd_bus_call_method(m_bus, service, "/org/freedesktop/GeoClue2/Manager",
                           "org.freedesktop.GeoClue2.Manager", "GetClient", nullptr, &reply, "");
    if (r >= 0)
        r = sd_bus_message_read(reply, "o", &path);
    const std::string clientPath = r >= 0 ? path : "";
    sd_bus_message_unref(reply);
    if (r >= 0)
        r = sd_bus_set_property(m_bus, service, clientPath.c_str(), clientInterface, "DesktopId",
                                nullptr, "s", "zu-sim-bench");
    if (r >= 0)
        r = sd_bus_call_method(m_bus, service, clientPath.c_str(), clientInterface, "Start",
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
    return 0;
}

void DrainingClient::drain()
{
    while (!m_stop) {
        int r = sd_bus_process(m_bus, nullptr);
        if (r == 0) {
            m_arrived.notify_all();
            r = sd_bus_wait(m_bus, wakeUpUs);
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
