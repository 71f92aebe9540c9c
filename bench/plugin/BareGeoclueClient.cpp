/*
 * Drives one GeoClue2 client with blocking sd-bus calls and hands each location to a callback as a
 * Position. start() creates the client object, subscribes, configures and starts it, then reads a
 * location it already holds; run() afterwards dispatches signals, each of which leads to the same
 * readLocation(). The callback therefore runs inside either of the two, and stop() only sets a
 * flag that run() tests between messages. Calls on a connection that never opened are kept out by
 * the null test in start().
 */
#include "BareGeoclueClient.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <systemd/sd-bus.h>

namespace {
constexpr const char *service = "org.freedesktop.GeoClue2";
constexpr const char *managerPath = "/org/freedesktop/GeoClue2/Manager";
constexpr const char *managerInterface = "org.freedesktop.GeoClue2.Manager";
constexpr const char *clientInterface = "org.freedesktop.GeoClue2.Client";
constexpr const char *locationInterface = "org.freedesktop.GeoClue2.Location";

// sd-bus reports failure as a negative errno, hence strerror(-r): -2 prints "No such file or
// directory". The D-Bus error is optional, and its message may be null even when one is passed.
bool check(int r, const char *what, const sd_bus_error *error = nullptr)
{
    if (r >= 0)
        return true;
    std::fprintf(stderr, "bare client: %s: %s %s\n", what, std::strerror(-r),
                 error && error->message ? error->message : "");
    return false;
}

// One Properties.Get of a double; 0.0 when it fails, as the plug-in does.
double readDouble(sd_bus *bus, const char *path, const char *name)
{
    double value = 0;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    if (sd_bus_get_property_trivial(bus, service, path, locationInterface, name, &error, 'd',
                                    &value) < 0)
        value = 0;
    sd_bus_error_free(&error);
    return value;
}
} // namespace

BareGeoclueClient::BareGeoclueClient()
{
    sd_bus *bus = nullptr;
    if (!check(sd_bus_open_system(&bus), "connect"))
        return;
    // Set only after a successful open, so a null m_bus is what isConnected() and start() take as
    // failure.
    m_bus = bus;
    const char *unique = nullptr;
    if (sd_bus_get_unique_name(bus, &unique) >= 0)
        m_uniqueName = unique;
}

BareGeoclueClient::BareGeoclueClient(sd_bus *shared) : m_bus(sd_bus_ref(shared)), m_ownsBus(false)
{
    const char *unique = nullptr;
    if (m_bus && sd_bus_get_unique_name(m_bus, &unique) >= 0)
        m_uniqueName = unique;
}

BareGeoclueClient::~BareGeoclueClient()
{
    // The match goes first because its callback holds `this`. A shared connection lives on after
    // this object and could otherwise dispatch a signal to it. The slot is null if start() never
    // got that far, which the call accepts.
    sd_bus_slot_unref(m_match);
    if (m_ownsBus)
        sd_bus_flush_close_unref(m_bus);
    else
        sd_bus_unref(m_bus);
}

bool BareGeoclueClient::start(const char *desktopId)
{
    if (!m_bus)
        return false;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message *reply = nullptr;
    int r = sd_bus_call_method(m_bus, service, managerPath, managerInterface, "CreateClient",
                               &error, &reply, "");
    const char *path = nullptr;
    if (r >= 0)
        r = sd_bus_message_read(reply, "o", &path);
    // The path read from the reply points into that message, so it is copied before the unref
    // below.
    if (r >= 0)
        m_clientPath = path;
    sd_bus_message_unref(reply);
    bool ok = check(r, "CreateClient", &error);
    sd_bus_error_free(&error);
    if (!ok)
        return false;
    const char *client = m_clientPath.c_str();
    // The chain stops at the first failure. The match is in place before Start, so no
    // LocationUpdated sent from then on is missed. Signals that arrive during these blocking calls
    // are queued, and their callback runs only when run() processes them.
    ok = check(sd_bus_match_signal(m_bus, &m_match, service, client, clientInterface,
                                   "LocationUpdated", onLocationUpdated, this),
               "AddMatch") &&
         check(sd_bus_set_property(m_bus, service, client, clientInterface, "DesktopId", nullptr,
                                   "s", desktopId),
               "Set DesktopId") &&
         check(sd_bus_set_property(m_bus, service, client, clientInterface, "TimeThreshold",
                                   nullptr, "u", uint32_t{0}),
               "Set TimeThreshold") &&
         check(sd_bus_set_property(m_bus, service, client, clientInterface,
                                   "RequestedAccuracyLevel", nullptr, "u", uint32_t{8}),
               "Set RequestedAccuracyLevel") &&
         check(sd_bus_call_method(m_bus, service, client, clientInterface, "Start", nullptr,
                                  nullptr, ""),
               "Start");
    if (!ok)
        return false;
    // The location the client already holds, as the plug-in reads it after Start.
    reply = nullptr;
    const char *location = nullptr;
    r = sd_bus_get_property(m_bus, service, client, clientInterface, "Location", nullptr, &reply,
                            "o");
    if (r >= 0)
        r = sd_bus_message_read(reply, "o", &location);
    if (!check(r, "Get Location")) {
        sd_bus_message_unref(reply);
        return false;
    }
    // A D-Bus object path cannot be empty, so "/" is the usual way to say that there is none. In
    // that case nothing is read, the callback is not called and start() still succeeds.
    const bool hasOne = location[0] != '\0' && std::strcmp(location, "/") != 0;
    const bool read = !hasOne || readLocation(location);
    // Released only now, because location points into this reply while readLocation() uses it.
    sd_bus_message_unref(reply);
    return read;
}

// Makes seven round trips one after another, then calls the callback synchronously. A property
// that cannot be read leaves its field at 0 and does not hold back the position, so the result is
// true in every case.
bool BareGeoclueClient::readLocation(const char *path)
{
    Position position;
    position.latitude = readDouble(m_bus, path, "Latitude");
    position.longitude = readDouble(m_bus, path, "Longitude");
    position.altitude = readDouble(m_bus, path, "Altitude");
    sd_bus_message *reply = nullptr;
    if (sd_bus_get_property(m_bus, service, path, locationInterface, "Timestamp", nullptr, &reply,
                            "(tt)") >= 0)
        sd_bus_message_read(reply, "(tt)", &position.seconds, &position.microseconds);
    sd_bus_message_unref(reply);
    position.accuracy = readDouble(m_bus, path, "Accuracy");
    position.speed = readDouble(m_bus, path, "Speed");
    position.heading = readDouble(m_bus, path, "Heading");
    if (m_callback)
        m_callback(position);
    return true;
}

// Static, as sd-bus takes a plain function pointer; the object comes back through userdata. The
// paths belong to the message, which stays valid during the callback. Returning 0 lets other
// handlers on a shared connection see the signal too.
int BareGeoclueClient::onLocationUpdated(sd_bus_message *message, void *userdata, sd_bus_error *)
{
    auto *self = static_cast<BareGeoclueClient *>(userdata);
    const char *oldPath = nullptr, *newPath = nullptr;
    if (sd_bus_message_read(message, "oo", &oldPath, &newPath) >= 0)
        self->readLocation(newPath);
    return 0;
}

bool BareGeoclueClient::run()
{
    // Tested before the first wait, so a stop() made from a callback during start() ends run() at
    // once. The flag is not reset, so a later run() returns immediately as well.
    while (!m_stopped) {
        const int r = sd_bus_process(m_bus, nullptr);
        if (!check(r, "process"))
            return false;
        // A positive result means that something was processed and more may be queued, so the loop
        // waits only once nothing is left to do.
        if (r > 0)
            continue;
        // There is no timeout: after stop() the loop ends only when control returns here, which is
        // why stop() belongs in a callback.
        if (!check(sd_bus_wait(m_bus, UINT64_MAX), "wait"))
            return false;
    }
    return true;
}
