#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <systemd/sd-bus.h>
#include <thread>

namespace simbench {

// A started GeoClue2 client on its own connection that does nothing with its
// messages but read them, on its own thread, as fast as they come. A client
// that never reads would make the bus daemon queue every LocationUpdated for
// it, and then the benchmark measures the daemon's backlog and flow control,
// not the simulator. Counts the LocationUpdated signals it was sent.
class DrainingClient
{
public:
    DrainingClient() = default;
    ~DrainingClient(); // stops the thread and closes the connection
    DrainingClient(const DrainingClient &) = delete;
    DrainingClient &operator=(const DrainingClient &) = delete;

    // Connects, gets and starts a client (with no thresholds), then starts reading.
    bool start(const std::string &address);
    // Waits until `count` LocationUpdated signals have arrived in all; false
    // after `timeout`.
    bool waitForUpdates(uint64_t count, std::chrono::milliseconds timeout);

private:
    static int onMessage(sd_bus_message *message, void *userdata, sd_bus_error *error);
    bool startClient();
    void drain();

    struct BusClose
    {
        void operator()(sd_bus *bus) const { sd_bus_flush_close_unref(bus); }
    };
    struct SlotUnref
    {
        void operator()(sd_bus_slot *slot) const { sd_bus_slot_unref(slot); }
    };

    std::unique_ptr<sd_bus, BusClose> m_bus;
    std::unique_ptr<sd_bus_slot, SlotUnref> m_filter; // dropped before the bus
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    uint64_t m_updates = 0; // guarded by m_mutex
};

} // namespace simbench
