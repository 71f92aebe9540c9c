/*
 * Turns each control operation into one blocking D-Bus method call to the simulator. The methods
 * share a pattern: newCall() creates the message, the arguments are appended in the order of the
 * signature, and callAndCheck() sends it and releases it. A message that could not be completed is
 * released by the method itself and never sent. Without a connection newCall() returns null, so
 * the operations report failure instead of touching the bus. The two queries read their reply into
 * plain structs before they release it.
 */
#include "SimulatorControl.h"
#include <support/BusConnection.h>

#include <chrono>
#include <cstdio>
#include <systemd/sd-bus.h>

namespace zutest {

namespace {
constexpr const char *service = "org.freedesktop.GeoClue2";
constexpr const char *path = "/io/zuframework/GeoClue2Simulator";
constexpr const char *interface = "io.zuframework.GeoClue2Simulator.Control";
constexpr uint64_t timeoutUs = 5'000'000;

// Appends `value` as a D-Bus variant. The alternative that the SimValue holds selects the overload
// and with it the type inside the variant, so int32_t 5 goes out as "i" and uint32_t 5 as "u".
// Returns the negative sd-bus error code on failure.
int appendValue(sd_bus_message *message, const SimValue &value)
{
    struct Visitor
    {
        sd_bus_message *m;
        int operator()(double v) const { return sd_bus_message_append(m, "v", "d", v); }
        int operator()(int32_t v) const { return sd_bus_message_append(m, "v", "i", v); }
        int operator()(uint32_t v) const { return sd_bus_message_append(m, "v", "u", v); }
        // sd-bus takes a "b" argument as an int from the variable argument list, hence the
        // explicit conversion.
        int operator()(bool v) const { return sd_bus_message_append(m, "v", "b", int{v}); }
        int operator()(const std::string &v) const
        {
            return sd_bus_message_append(m, "v", "s", v.c_str());
        }
        int operator()(const std::pair<uint64_t, uint64_t> &v) const
        {
            return sd_bus_message_append(m, "v", "(tt)", v.first, v.second);
        }
    };
    return std::visit(Visitor{message}, value);
}

// Sends `call` and waits (bounded) for its reply; false and a note on stderr on failure.
bool callAndCheck(sd_bus *bus, sd_bus_message *call, sd_bus_message **reply = nullptr)
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r = sd_bus_call(bus, call, timeoutUs, &error, reply);
    if (r < 0)
        std::fprintf(stderr, "SimulatorControl: %s failed: %s %s\n",
                     sd_bus_message_get_member(call), error.name ? error.name : "",
                     error.message ? error.message : "");
    sd_bus_error_free(&error);
    // The caller's reference ends here, on success and on failure alike, so no caller may use or
    // release `call` afterwards. The note above still needs the message for its member name.
    sd_bus_message_unref(call);
    return r >= 0;
}

// Returns a message that the caller owns, or null when there is no connection or the message
// cannot be created. Callers check for null before they append anything.
sd_bus_message *newCall(sd_bus *bus, const char *member)
{
    sd_bus_message *call = nullptr;
    if (!bus || sd_bus_message_new_method_call(bus, &call, service, path, interface, member) < 0)
        return nullptr;
    return call;
}
} // namespace

SimulatorControl::SimulatorControl(const std::string &busAddress)
{
    sd_bus *bus = nullptr;
    // On failure m_bus stays null, which is what isConnected() and newCall() test.
    if (openBusAt(busAddress, &bus) >= 0)
        m_bus = bus;
}

SimulatorControl::~SimulatorControl()
{
    sd_bus_flush_close_unref(m_bus);
}

bool SimulatorControl::publishLocation(const std::map<std::string, SimValue> &properties)
{
    sd_bus_message *call = newCall(m_bus, "PublishLocation");
    if (!call)
        return false;
    // Builds an a{sv} dictionary: one array, and in it an "sv" entry for each property. `r` holds
    // the latest result, and the first negative one skips all later steps, so that a half-built
    // message reaches the release below and not the bus.
    int r = sd_bus_message_open_container(call, 'a', "{sv}");
    for (auto it = properties.begin(); r >= 0 && it != properties.end(); ++it) {
        r = sd_bus_message_open_container(call, 'e', "sv");
        if (r >= 0)
            r = sd_bus_message_append_basic(call, 's', it->first.c_str());
        if (r >= 0)
            r = appendValue(call, it->second);
        if (r >= 0)
            r = sd_bus_message_close_container(call);
    }
    if (r >= 0)
        r = sd_bus_message_close_container(call);
    if (r < 0) {
        sd_bus_message_unref(call);
        return false;
    }
    return callAndCheck(m_bus, call);
}

bool SimulatorControl::publish(double latitude, double longitude)
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // The time stamp travels as whole seconds and the remaining microseconds: 1700000000250000 µs
    // becomes (1700000000, 250000).
    const auto micros =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
    return publishLocation(
        {{"Latitude", latitude},
         {"Longitude", longitude},
         {"Timestamp", std::pair<uint64_t, uint64_t>(micros / 1000000, micros % 1000000)}});
}

bool SimulatorControl::setAvailableAccuracyLevel(uint32_t level)
{
    sd_bus_message *call = newCall(m_bus, "SetAvailableAccuracyLevel");
    if (!call || sd_bus_message_append(call, "u", level) < 0) {
        sd_bus_message_unref(call);
        return false;
    }
    return callAndCheck(m_bus, call);
}

bool SimulatorControl::setProperty(const std::string &objectKind, const std::string &name,
                                   const SimValue &value)
{
    sd_bus_message *call = newCall(m_bus, "SetProperty");
    // The conditions run from left to right, so the kind and the name come before the variant, and
    // a failed append stops the rest.
    if (!call || sd_bus_message_append(call, "ss", objectKind.c_str(), name.c_str()) < 0 ||
        appendValue(call, value) < 0) {
        // Also reached when newCall() returned null; sd_bus_message_unref() accepts null.
        sd_bus_message_unref(call);
        return false;
    }
    return callAndCheck(m_bus, call);
}

bool SimulatorControl::failNext(const std::string &member, const std::string &errorName,
                                const std::string &errorMessage)
{
    sd_bus_message *call = newCall(m_bus, "FailNext");
    if (!call || sd_bus_message_append(call, "sss", member.c_str(), errorName.c_str(),
                                       errorMessage.c_str()) < 0) {
        sd_bus_message_unref(call);
        return false;
    }
    return callAndCheck(m_bus, call);
}

bool SimulatorControl::delayNext(const std::string &member, uint32_t milliseconds)
{
    sd_bus_message *call = newCall(m_bus, "DelayNext");
    if (!call || sd_bus_message_append(call, "su", member.c_str(), milliseconds) < 0) {
        sd_bus_message_unref(call);
        return false;
    }
    return callAndCheck(m_bus, call);
}

bool SimulatorControl::dropNext(const std::string &member)
{
    sd_bus_message *call = newCall(m_bus, "DropNext");
    if (!call || sd_bus_message_append(call, "s", member.c_str()) < 0) {
        sd_bus_message_unref(call);
        return false;
    }
    return callAndCheck(m_bus, call);
}

std::vector<CallRecord> SimulatorControl::callLog()
{
    std::vector<CallRecord> records;
    sd_bus_message *call = newCall(m_bus, "CallLog");
    sd_bus_message *reply = nullptr;
    if (!call || !callAndCheck(m_bus, call, &reply))
        return records;
    // Reading returns 0 at the end of the array and a negative value on an error; both end the
    // loop with the records read so far. The three strings point into the reply, so CallRecord has
    // to copy them before the reply is released.
    if (sd_bus_message_enter_container(reply, 'a', "(sss)") >= 0) {
        const char *sender = nullptr, *member = nullptr, *arguments = nullptr;
        while (sd_bus_message_read(reply, "(sss)", &sender, &member, &arguments) > 0)
            records.push_back(CallRecord{sender, member, arguments});
    }
    sd_bus_message_unref(reply);
    return records;
}

std::vector<CallRecord> SimulatorControl::callLogFrom(const std::string &sender)
{
    // The filter runs on this side, over the whole log, and keeps the order of the calls. A failed
    // call gives an empty list here, just like a sender without calls.
    std::vector<CallRecord> records = callLog();
    std::erase_if(records, [&](const CallRecord &record) { return record.sender != sender; });
    return records;
}

std::optional<std::vector<SimClient>> SimulatorControl::clients()
{
    sd_bus_message *call = newCall(m_bus, "Clients");
    sd_bus_message *reply = nullptr;
    if (!call || !callAndCheck(m_bus, call, &reply))
        return std::nullopt;
    std::vector<SimClient> clients;
    if (sd_bus_message_enter_container(reply, 'a', "(osb)") >= 0) {
        const char *path = nullptr, *owner = nullptr;
        // sd-bus stores a "b" value through an int pointer; a bool variable would be too small for
        // it.
        int active = 0;
        while (sd_bus_message_read(reply, "(osb)", &path, &owner, &active) > 0)
            clients.push_back(SimClient{path, owner, active != 0});
    }
    sd_bus_message_unref(reply);
    return clients;
}

bool SimulatorControl::reset()
{
    sd_bus_message *call = newCall(m_bus, "Reset");
    // Reset takes no arguments, so the message is ready as soon as it exists.
    return call && callAndCheck(m_bus, call);
}

} // namespace zutest
