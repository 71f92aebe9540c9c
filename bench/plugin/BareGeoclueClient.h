#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <systemd/sd-bus.h>

// The floor: what a GeoClue2 client must do on the bus, with libsystemd alone
// and nothing else. CreateClient, three property writes, the LocationUpdated
// match, Start, the Client's Location, and for every location the seven
// synchronous Properties.Get calls the plug-in makes too.
class BareGeoclueClient
{
public:
    struct Position
    {
        double latitude = 0, longitude = 0, altitude = 0, accuracy = 0, speed = 0, heading = 0;
        uint64_t seconds = 0, microseconds = 0;
    };

    BareGeoclueClient(); // connects to the system bus (DBUS_SYSTEM_BUS_ADDRESS)
    // A client on a connection it shares with others (takes a reference):
    // many clients in one process, as many sources share the framework's
    // one connection.
    explicit BareGeoclueClient(sd_bus *shared);
    // Closes a connection of its own (the service stops the client with it);
    // a shared one only loses its reference.
    ~BareGeoclueClient();
    BareGeoclueClient(const BareGeoclueClient &) = delete;
    BareGeoclueClient &operator=(const BareGeoclueClient &) = delete;

    bool isConnected() const { return m_bus != nullptr; }
    // Called for every position read, from inside start() or run().
    void onPosition(std::function<void(const Position &)> callback)
    {
        m_callback = std::move(callback);
    }
    // The client's whole start; the current location, if the service has one,
    // is read and handed on before it returns. False when a call fails.
    bool start(const char *desktopId);
    // Dispatches LocationUpdated until stop() is called from a callback.
    bool run();
    void stop() { m_stopped = true; }
    // So that run() dispatches again after a stop().
    void clearStop() { m_stopped = false; }
    const std::string &uniqueName() const { return m_uniqueName; }

private:
    static int onLocationUpdated(sd_bus_message *message, void *userdata, sd_bus_error *error);
    bool readLocation(const char *path);

    sd_bus *m_bus = nullptr;
    bool m_ownsBus = true;
    sd_bus_slot *m_match = nullptr;
    std::string m_clientPath;
    std::string m_uniqueName;
    std::function<void(const Position &)> m_callback;
    bool m_stopped = false;
};
