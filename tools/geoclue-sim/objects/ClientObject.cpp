/*
 * Implements one GeoClue2 client object: its properties, Start and Stop, and the handing out of
 * fixes. deliver() ignores a fix if the client is inactive or its accuracy level does not allow
 * it, puts it into the current Location object if a threshold holds it back, and otherwise has
 * announce() export a new Location object and signal it. These steps share m_active, the last
 * signalled fix with its seconds, and the current and previous Location objects. The property
 * changes of Start and Stop wait until after the reply.
 */
#include "objects/ClientObject.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace geosim {

namespace {
// Indexes into `names`: both lists must keep the same order, as property values and error texts
// are looked up by these numbers.
enum Property : std::size_t
{
    Location,
    DistanceThreshold,
    TimeThreshold,
    DesktopId,
    RequestedAccuracyLevel,
    Active
};
constexpr std::array<std::string_view, 6> names = {
    "Location",  "DistanceThreshold",      "TimeThreshold",
    "DesktopId", "RequestedAccuracyLevel", "Active"};

const sd_bus_vtable *makeVtable(sd_bus_message_handler_t start, sd_bus_message_handler_t stop)
{
    // Built once, so the handlers given at the first call stay in the table. vtable() passes the
    // same two each time.
    static const sd_bus_vtable table[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("Location", "o", describedPropertyGetter, 0,
                        SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_WRITABLE_PROPERTY("DistanceThreshold", "u", describedPropertyGetter,
                                 describedPropertySetter, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_WRITABLE_PROPERTY("TimeThreshold", "u", describedPropertyGetter,
                                 describedPropertySetter, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_WRITABLE_PROPERTY("DesktopId", "s", describedPropertyGetter, describedPropertySetter,
                                 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_WRITABLE_PROPERTY("RequestedAccuracyLevel", "u", describedPropertyGetter,
                                 describedPropertySetter, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_PROPERTY("Active", "b", describedPropertyGetter, 0,
                        SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_METHOD("Start", "", "", start, unprivileged),
        SD_BUS_METHOD("Stop", "", "", stop, unprivileged),
        SD_BUS_SIGNAL_WITH_NAMES("LocationUpdated", "oo", SD_BUS_PARAM(old) SD_BUS_PARAM(new), 0),
        SD_BUS_VTABLE_END,
    };
    return table;
}

uint64_t secondsOf(const Fix &fix)
{
    return fix.timestamp().value_or(currentTimestamp()).seconds;
}

// The level a requested one is served at: the real service knows only the
// published levels and rounds the others down (0, 2 and 3 to country, 7 to
// street), above exact to exact.
uint32_t servedLevel(uint32_t requested)
{
    if (requested == 0 || requested == 2 || requested == 3)
        return 1;
    if (requested == 7)
        return 6;
    return requested > 8 ? 8 : requested;
}

const char *levelName(uint32_t level)
{
    // servedLevel never gives 2, 3 or 7, so "unnamed" can only come from the configured source
    // level.
    switch (level) {
    case 0:
        return "none";
    case 1:
        return "country";
    case 4:
        return "city";
    case 5:
        return "neighborhood";
    case 6:
        return "street";
    case 8:
        return "exact";
    default:
        return "unnamed";
    }
}

// A peer's text fit for a line on stderr: cut short, no control characters.
std::string printable(std::string_view text)
{
    // Shortened first, so the loop runs over a bounded text. Bytes from 0x80 up are kept, which
    // leaves UTF-8 letters whole; a line feed becomes '?' and cannot start a new line.
    std::string shown = CallLog::shortened(text);
    for (char &c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    }
    return shown;
}
} // namespace

// The parameter `path` is moved into the base, so the tree's prefix is read through this->path().
// The base is initialised before the members, which makes that valid.
ClientObject::ClientObject(ServiceContext &context, std::string path, std::string owner,
                           Hooks hooks)
    : ExportedObject(context, std::move(path), "org.freedesktop.GeoClue2.Client"),
      m_owner(std::move(owner)), m_hooks(std::move(hooks)),
      m_locations(std::make_shared<LocationTree>(context.bus(), this->path() + "/Location"))
{}

int ClientObject::publish()
{
    const int r = exportObject(vtable());
    return r < 0 ? r : m_locations->publish();
}

const sd_bus_vtable *ClientObject::vtable()
{
    return makeVtable(onStart, onStop);
}

std::span<const std::string_view> ClientObject::propertyNames() const
{
    return names;
}

void ClientObject::propertyValue(std::size_t index, BusValue &out) const
{
    // Location is handed over as an ObjectPath, not a string, to match the type o in the vtable.
    // The default stands for Active, the one index left.
    switch (index) {
    case Location:
        out = ObjectPath{m_locationPath};
        break;
    case DistanceThreshold:
        out = m_distanceThreshold;
        break;
    case TimeThreshold:
        out = m_timeThreshold;
        break;
    case DesktopId:
        out = m_desktopId;
        break;
    case RequestedAccuracyLevel:
        out = m_requestedAccuracyLevel;
        break;
    default:
        out = m_active;
        break;
    }
}

bool ClientObject::overrideKind(PropertyOverrides::Kind &kind) const
{
    kind = PropertyOverrides::Kind::Client;
    return true;
}

bool ClientObject::isWritable(std::size_t index) const
{
    return index != Location && index != Active;
}

// Returns 1 when the value changed, 0 when it was already set and a negative errno for a wrong
// type. Expects an index that isWritable() accepts, since the last branch takes any index it does
// not name for RequestedAccuracyLevel.
int ClientObject::writeProperty(std::size_t index, const BusValue &value, sd_bus_error *error)
{
    if (index == DesktopId) {
        const auto *text = value.get<std::string>();
        if (!text)
            return sd_bus_error_set(error, invalidArgsError, "DesktopId is a string (s)");
        if (m_desktopId == *text)
            return 0;
        m_desktopId = *text;
    } else {
        const auto *number = value.get<uint32_t>();
        if (!number)
            return sd_bus_error_setf(error, invalidArgsError,
                                     "%s is an unsigned 32-bit integer (u)",
                                     std::string(names[index]).c_str());
        uint32_t &target = index == DistanceThreshold ? m_distanceThreshold
                           : index == TimeThreshold   ? m_timeThreshold
                                                      : m_requestedAccuracyLevel;
        if (target == *number)
            return 0;
        target = *number;
    }
    return 1;
}

int ClientObject::onStart(sd_bus_message *message, void *userdata, sd_bus_error *)
{
    // sd-bus hands back the object registered with the vtable, never null; the
    // analyser takes serve's test of `owner` for a possibly null client.
    auto *client = static_cast<ClientObject *>(userdata);
    return client->m_context.serve(message, "Start", {}, &client->m_owner,
                                   [&](MessagePtr &reply, sd_bus_error *error) {
                                       // NOLINTNEXTLINE(clang-analyzer-core.CallAndMessage)
                                       return client->start(reply, message, error);
                                   });
}

int ClientObject::onStop(sd_bus_message *message, void *userdata, sd_bus_error *)
{
    auto *client = static_cast<ClientObject *>(userdata); // never null, as in onStart
    return client->m_context.serve(message, "Stop", {}, &client->m_owner,
                                   [&](MessagePtr &reply, sd_bus_error *) {
                                       // NOLINTNEXTLINE(clang-analyzer-core.CallAndMessage)
                                       return client->stop(reply, message);
                                   });
}

int ClientObject::start(MessagePtr &reply, sd_bus_message *call, sd_bus_error *error)
{
    // This test and the next look at the id only at Start; changing DesktopId on an active client
    // does not stop it.
    if (m_desktopId.empty())
        return sd_bus_error_set(error, accessDeniedError,
                                "'DesktopId' property must be set before starting the client");
    if (m_context.isDenied(m_desktopId)) {
        if (!m_deniedNoted) {
            m_deniedNoted = true;
            std::fprintf(stderr,
                         "zu-geoclue-sim: %s: Start of desktop id '%s' refused: --deny lists it\n",
                         path().c_str(), printable(m_desktopId).c_str());
        }
        return sd_bus_error_setf(error, accessDeniedError, "'%s' is not allowed to use the service",
                                 m_desktopId.c_str());
    }
    if (!m_active) {
        // Set before deliver(), which ignores an inactive client.
        m_active = true;
        noteIfUnserved();
        // A fix that is already known is announced at once, before the reply;
        // otherwise the first one follows from the source. The changes are
        // published after the reply.
        const auto fix = m_hooks.currentFix ? m_hooks.currentFix() : nullptr;
        // Passing false keeps deliver() from announcing the Location property, so that it goes out
        // together with Active below. `announced` is copied into the callback, which runs once
        // this method has returned.
        const bool announced = fix && deliver(fix, false);
        m_context.afterReply([this, announced] {
            if (announced)
                emitPropertiesChanged({names[Active], names[Location]});
            else
                emitPropertiesChanged({names[Active]});
            if (m_hooks.activeChanged)
                m_hooks.activeChanged();
        });
    }
    // Start of a client that is already active comes straight here and succeeds without a signal.
    return ServiceContext::emptyReply(call, reply);
}

int ClientObject::stop(MessagePtr &reply, sd_bus_message *call)
{
    if (m_active) {
        // The Location objects and m_lastSignalled stay, so the thresholds go on counting from the
        // last signalled fix if the client starts again.
        m_active = false;
        m_context.afterReply([this] {
            emitPropertiesChanged({names[Active]});
            if (m_hooks.activeChanged)
                m_hooks.activeChanged();
        });
    }
    return ServiceContext::emptyReply(call, reply);
}

// True when a fix must be held back. Each threshold is off at 0, and a fix has to pass both if
// both are on. With m_timeThreshold 10 and a time scale of 2, 12 seconds after the last signalled
// fix count as 6 and are held back, while 20 count as 10 and pass. An earlier time stamp is caught
// before the subtraction, which would wrap round in unsigned arithmetic.
bool ClientObject::belowThreshold(const Fix &fix, uint64_t fixSeconds) const
{
    if (!m_lastSignalled)
        return false;
    // As 2.6 does: whole seconds between the fixes' own time stamps (not
    // their arrival), from the last fix the client was given; a replay's
    // seconds count at its pace.
    if (m_timeThreshold > 0 &&
        (fixSeconds < m_lastSignalledSeconds ||
         static_cast<double>(fixSeconds - m_lastSignalledSeconds) / fix.timeScale() <
             static_cast<double>(m_timeThreshold)))
        return true;
    // A missing coordinate in either fix means that distance does not hold the new one back.
    if (m_distanceThreshold > 0) {
        const auto lat = fix.latitude(), lon = fix.longitude();
        const auto lastLat = m_lastSignalled->latitude(), lastLon = m_lastSignalled->longitude();
        if (lat && lon && lastLat && lastLon &&
            distanceMetres(*lastLat, *lastLon, *lat, *lon) <
                static_cast<double>(m_distanceThreshold))
            return true;
    }
    return false;
}

// Says once on stderr why a started client gets nothing: faithful to the real
// service, but otherwise a riddle to the application's developer.
void ClientObject::noteIfUnserved()
{
    // A requested 7 is served as 6; with a source of 8 the note prints 7 (street) and suggests
    // --source-level 6. It is given once per client, even if the level changes later.
    const uint32_t served = servedLevel(m_requestedAccuracyLevel);
    const uint32_t source = m_context.settings().sourceLevel;
    if (m_levelNoted || served >= source)
        return;
    m_levelNoted = true;
    std::fprintf(stderr,
                 "zu-geoclue-sim: %s: desktop id '%s' asked for accuracy level %u (%s), but the "
                 "simulated source is level %u (%s): it gets no position; --source-level %u "
                 "serves it\n",
                 path().c_str(), printable(m_desktopId).c_str(), m_requestedAccuracyLevel,
                 levelName(served), source, levelName(source), served);
}

bool ClientObject::deliver(const std::shared_ptr<const Fix> &fix, bool announceChange)
{
    if (!m_active)
        return false;
    // Tested for each fix, as RequestedAccuracyLevel may be written while the client is active.
    if (servedLevel(m_requestedAccuracyLevel) < m_context.settings().sourceLevel) {
        noteIfUnserved();
        return false;
    }
    const uint64_t seconds = secondsOf(*fix);
    // A held-back fix does not move m_lastSignalled, so small steps add up: with a distance
    // threshold of 100 m, a fix 60 m away is held back and a later one 120 m away is signalled.
    if (belowThreshold(*fix, seconds)) {
        // The real service gives a held-back fix to the client's current
        // Location object in place, announced only by PropertiesChanged.
        if (m_current)
            m_current->update(fix);
        return false;
    }
    m_lastSignalled = fix;
    m_lastSignalledSeconds = seconds;
    return announce(fix, announceChange);
}

bool ClientObject::announce(const std::shared_ptr<const Fix> &fix, bool announceChange)
{
    std::string path = m_locations->prefix() + "/" + std::to_string(m_nextLocation++);
    auto location = std::make_unique<LocationObject>(m_context, m_locations, path, m_owner, fix);
    // Exported before the signal, so that the client can read the object as soon as it hears of
    // it.
    const int r = location->publish();
    if (r < 0) {
        std::fprintf(stderr, "zu-geoclue-sim: cannot export %s: %s\n", path.c_str(),
                     std::strerror(-r));
        return false;
    }
    // The object just replaced stays exported, since the signal still names its path. The one
    // before it goes to the reaper, which must be set by the time a third fix is announced.
    if (m_previous)
        m_hooks.reaper->retire(std::move(m_previous));
    m_previous = std::move(m_current);
    m_current = std::move(location);
    std::string oldPath = std::move(m_locationPath);
    m_locationPath = std::move(path);
    // The signal first, then the property, as the real service sends them.
    sendLocationUpdated(oldPath, m_locationPath);
    if (announceChange)
        emitPropertiesChanged({names[Location]});
    // True means that the new object is in place; a signal that could not be sent is only reported
    // on stderr.
    return true;
}

void ClientObject::sendLocationUpdated(const std::string &oldPath, const std::string &newPath)
{
    sd_bus_message *signal = nullptr;
    int r = sd_bus_message_new_signal(m_context.bus(), &signal, path().c_str(), interface(),
                                      "LocationUpdated");
    MessagePtr owned(signal);
    // Unicast to the client's peer, as the real service does.
    if (r >= 0)
        r = sd_bus_message_set_destination(signal, m_owner.c_str());
    if (r >= 0)
        r = sd_bus_message_append(signal, "oo", oldPath.c_str(), newPath.c_str());
    if (r >= 0)
        r = sd_bus_send(nullptr, signal, nullptr);
    if (r < 0)
        std::fprintf(stderr, "zu-geoclue-sim: cannot send LocationUpdated: %s\n",
                     std::strerror(-r));
}

} // namespace geosim
