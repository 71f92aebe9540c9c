/*
 * Plays a second service on the bus with sd-bus: it serves a Location object and emits
 * LocationUpdated in the name of a client path it is given. The constructor registers the object,
 * the two send methods share emitLocationUpdated(), and serve() starts the thread that answers
 * property reads. Signals have to be sent before serve(), because from then on that thread uses
 * the connection.
 */
#include "ForgingPeer.h"
#include <support/BusConnection.h>

#include <cstring>
#include <systemd/sd-bus.h>

namespace {
constexpr const char *ClientInterface = "org.freedesktop.GeoClue2.Client";
constexpr const char *LocationInterface = "org.freedesktop.GeoClue2.Location";

// A plausible fix, so that a source fooled by it would show a position.
int readProperty(sd_bus *, const char *, const char *, const char *property, sd_bus_message *reply,
                 void *userdata, sd_bus_error *)
{
    // Counted before the reply is built, so a read is noted whichever property it asks for.
    static_cast<ForgingPeer *>(userdata)->noteRead();
    // The values pass through variable arguments, so they must really be 64 bits wide to match
    // "tt".
    if (std::strcmp(property, "Timestamp") == 0)
        return sd_bus_message_append(reply, "(tt)", uint64_t{1700000000}, uint64_t{0});
    if (std::strcmp(property, "Description") == 0)
        return sd_bus_message_append(reply, "s", "forged");
    // What remains is of type double: Latitude gives 66.6, the others 6.6.
    return sd_bus_message_append(reply, "d", std::strcmp(property, "Latitude") == 0 ? 66.6 : 6.6);
}

// The offset 0 in each entry hands the getter the registered `this` unchanged. The table is static
// because sd-bus goes on using it after registration.
const sd_bus_vtable locationVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Latitude", "d", readProperty, 0, 0),
    SD_BUS_PROPERTY("Longitude", "d", readProperty, 0, 0),
    SD_BUS_PROPERTY("Altitude", "d", readProperty, 0, 0),
    SD_BUS_PROPERTY("Accuracy", "d", readProperty, 0, 0),
    SD_BUS_PROPERTY("Speed", "d", readProperty, 0, 0),
    SD_BUS_PROPERTY("Heading", "d", readProperty, 0, 0),
    SD_BUS_PROPERTY("Description", "s", readProperty, 0, 0),
    SD_BUS_PROPERTY("Timestamp", "(tt)", readProperty, 0, 0),
    SD_BUS_VTABLE_END,
};
} // namespace

ForgingPeer::ForgingPeer(const std::string &busAddress)
{
    sd_bus *bus = nullptr;
    int r = zutest::openBusAt(busAddress, &bus);
    if (r >= 0)
        r = sd_bus_add_object_vtable(bus, &m_slot, LocationPath, LocationInterface, locationVtable,
                                     this);
    if (r < 0) {
        sd_bus_flush_close_unref(bus);
        return;
    }
    // Set only once the object is registered, so isConnected() also means that the Location can be
    // served.
    m_bus = bus;
}

ForgingPeer::~ForgingPeer()
{
    // The thread must have ended before the slot and the connection it uses are released. It sees
    // the flag after a wait of 20 ms at most.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    sd_bus_slot_unref(m_slot);
    sd_bus_flush_close_unref(m_bus);
}

bool ForgingPeer::broadcastLocationUpdated(const std::string &clientPath)
{
    return emitLocationUpdated(nullptr, clientPath);
}

bool ForgingPeer::sendLocationUpdatedTo(const std::string &destination,
                                        const std::string &clientPath)
{
    // A signal with a destination is delivered to that connection without needing a match rule
    // there.
    return emitLocationUpdated(destination.c_str(), clientPath);
}

bool ForgingPeer::emitLocationUpdated(const char *destination, const std::string &clientPath)
{
    if (!m_bus)
        return false;
    sd_bus_message *signal = nullptr;
    int r = sd_bus_message_new_signal(m_bus, &signal, clientPath.c_str(), ClientInterface,
                                      "LocationUpdated");
    if (r >= 0 && destination)
        r = sd_bus_message_set_destination(signal, destination);
    if (r >= 0)
        r = sd_bus_message_append(signal, "oo", "/", LocationPath);
    if (r >= 0)
        r = sd_bus_send(m_bus, signal, nullptr);
    sd_bus_message_unref(signal);
    // Sending may only queue the message, and no thread is processing the bus yet, so the flush
    // pushes it out.
    return r >= 0 && sd_bus_flush(m_bus) >= 0;
}

void ForgingPeer::serve()
{
    if (!m_bus || m_thread.joinable())
        return;
    m_thread = std::thread([this] {
        while (!m_stop) {
            const int r = sd_bus_process(m_bus, nullptr);
            if (r < 0)
                return;
            // Waits only when nothing was processed; a positive result may mean more is queued, so
            // the loop tries again at once.
            if (r == 0)
                sd_bus_wait(m_bus, 20000); // µs: notices m_stop soon enough
        }
    });
}
