/*
 * Serves the simulator's control interface on the bus. publish() registers a table whose userdata
 * is this object, and sd-bus then calls the static handlers, which turn it back into a
 * ControlObject. Each handler first asks mayControl(), then reads its arguments if it has any,
 * then uses the manager or the state shared through ServiceContext, and replies last. So a refused
 * or malformed call leaves that state as it was. Errors go back as a negative errno, with the
 * sd_bus_error filled in where a specific name and text are wanted.
 */
#include "control/ControlObject.h"

#include <cstring>
#include <unistd.h>

#include "control/ErrorName.h"

namespace geosim {

namespace {
constexpr const char *controlPath = "/io/zuframework/GeoClue2Simulator";
constexpr const char *controlInterface = "io.zuframework.GeoClue2Simulator.Control";

// Accepts only names that the given kind has, compared exactly: "Client" with "Active" passes,
// "Manager" with "Active" does not, and a kind other than these two never passes. A new property
// needs its name here before SetProperty can override it.
bool isPropertyOf(std::string_view kind, std::string_view name)
{
    static constexpr std::string_view manager[] = {"InUse", "AvailableAccuracyLevel"};
    static constexpr std::string_view client[] = {
        "Location",  "DistanceThreshold",      "TimeThreshold",
        "DesktopId", "RequestedAccuracyLevel", "Active"};
    const auto contains = [&](const auto &list) {
        for (std::string_view entry : list) {
            if (entry == name)
                return true;
        }
        return false;
    };
    return kind == "Manager" ? contains(manager) : kind == "Client" && contains(client);
}

// Answers `message` with one array of `elementType`, its elements appended by
// `appendElements(reply)`, which returns a negative errno when one fails.
template <typename AppendElements>
int replyWithArray(sd_bus_message *message, const char *elementType, AppendElements appendElements)
{
    sd_bus_message *reply = nullptr;
    int r = sd_bus_message_new_method_return(message, &reply);
    // Takes ownership before the first check, so the reply is released on each way out.
    MessagePtr owned(reply);
    // Each step runs only if the ones before it succeeded, so the array is sent only when
    // complete. Otherwise nothing is sent here and the errno goes to the caller.
    if (r >= 0)
        r = sd_bus_message_open_container(reply, 'a', elementType);
    if (r >= 0)
        r = appendElements(reply);
    if (r >= 0)
        r = sd_bus_message_close_container(reply);
    if (r >= 0)
        r = sd_bus_send(nullptr, reply, nullptr);
    return r;
}
} // namespace

ControlObject::ControlObject(ServiceContext &context, ManagerObject &manager)
    : m_context(context), m_manager(manager)
{}

const sd_bus_vtable *ControlObject::vtable()
{
    // Static because sd-bus keeps a pointer to the table, not a copy. The signatures must match
    // what the handlers read and append: "a(osb)" goes with the "(osb)" elements in onClients.
    static const sd_bus_vtable table[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD_WITH_NAMES("PublishLocation", "a{sv}", SD_BUS_PARAM(properties), "", "",
                                 onPublishLocation, unprivileged),
        SD_BUS_METHOD_WITH_NAMES("SetAvailableAccuracyLevel", "u", SD_BUS_PARAM(level), "", "",
                                 onSetAvailableAccuracyLevel, unprivileged),
        SD_BUS_METHOD_WITH_NAMES("SetProperty", "ssv",
                                 SD_BUS_PARAM(objectKind) SD_BUS_PARAM(name) SD_BUS_PARAM(value),
                                 "", "", onSetProperty, unprivileged),
        SD_BUS_METHOD_WITH_NAMES("FailNext", "sss",
                                 SD_BUS_PARAM(member) SD_BUS_PARAM(errorName)
                                     SD_BUS_PARAM(errorMessage),
                                 "", "", onFailNext, unprivileged),
        SD_BUS_METHOD_WITH_NAMES("DelayNext", "su", SD_BUS_PARAM(member) SD_BUS_PARAM(milliseconds),
                                 "", "", onDelayNext, unprivileged),
        SD_BUS_METHOD_WITH_NAMES("DropNext", "s", SD_BUS_PARAM(member), "", "", onDropNext,
                                 unprivileged),
        SD_BUS_METHOD_WITH_NAMES("CallLog", "", "", "a(sss)", SD_BUS_PARAM(calls), onCallLog,
                                 unprivileged),
        SD_BUS_METHOD_WITH_NAMES("Clients", "", "", "a(osb)", SD_BUS_PARAM(clients), onClients,
                                 unprivileged),
        SD_BUS_METHOD("Reset", "", "", onReset, unprivileged),
        SD_BUS_VTABLE_END,
    };
    return table;
}

int ControlObject::publish()
{
    sd_bus_slot *slot = nullptr;
    // `this` becomes the userdata of each handler, so the object must stay at its address while
    // registered. Asking for a slot ties the registration to that slot instead of to the life of
    // the bus.
    const int r = sd_bus_add_object_vtable(m_context.bus(), &slot, controlPath, controlInterface,
                                           vtable(), this);
    if (r >= 0)
        m_slot.reset(slot);
    return r;
}

bool ControlObject::mayControl(sd_bus_message *message, sd_bus_error *error)
{
    const char *sender = sd_bus_message_get_sender(message);
    const std::string_view peer = sender ? sender : "";
    // The verdict is kept per bus name, so the daemon is asked once per peer and not once per
    // call. The bus does not give a unique name to a second connection, so a kept answer cannot
    // pass to another peer.
    auto known = m_allowedPeers.find(peer);
    if (known == m_allowedPeers.end()) {
        sd_bus_creds *creds = nullptr;
        uid_t uid = 0;
        // Stays false when the credentials cannot be had, so a peer of unknown user is refused,
        // and that refusal is kept too.
        bool allowed = false;
        if (sd_bus_query_sender_creds(message, SD_BUS_CREDS_EUID, &creds) >= 0 &&
            sd_bus_creds_get_euid(creds, &uid) >= 0)
            allowed = uid == 0 || uid == geteuid();
        sd_bus_creds_unref(creds);
        known = m_allowedPeers.emplace(std::string(peer), allowed).first;
    }
    // Set on each refused call, whether or not the verdict was kept, as the handlers themselves
    // add only -EACCES.
    if (!known->second)
        sd_bus_error_set(error, accessDeniedError,
                         "Only the simulator's own user may use the control interface");
    return known->second;
}

int ControlObject::readFix(sd_bus_message *message, Fix &fix, sd_bus_error *error)
{
    int r = sd_bus_message_enter_container(message, 'a', "{sv}");
    // Entering an entry gives a positive value, the end of the array 0 and an error a negative
    // one. The loop ends on either of the last two, and an empty dictionary is accepted and leaves
    // `fix` as it came in.
    while (r > 0 && (r = sd_bus_message_enter_container(message, 'e', "sv")) > 0) {
        const char *name = nullptr;
        BusValue value;
        r = sd_bus_message_read_basic(message, 's', &name);
        const auto index = r >= 0 ? Fix::fieldIndex(name) : std::nullopt;
        // An unknown name refuses the whole message. Entries already read stay in `fix`, which the
        // caller then throws away.
        if (!index)
            return sd_bus_error_setf(error, invalidArgsError, "No Location property %s",
                                     name ? name : "");
        if (BusValue::read(message, value) < 0)
            return sd_bus_error_setf(error, invalidArgsError, "Unsupported type for %s", name);
        fix.set(*index, std::move(value));
        r = sd_bus_message_exit_container(message);
    }
    if (r < 0)
        return sd_bus_error_set(error, invalidArgsError, "Expected a{sv}");
    return sd_bus_message_exit_container(message);
}

int ControlObject::onPublishLocation(sd_bus_message *message, void *userdata, sd_bus_error *error)
{
    auto *control = static_cast<ControlObject *>(userdata);
    if (!control->mayControl(message, error))
        return -EACCES;
    // Filled completely before the manager sees it, so a bad entry, even the last one, publishes
    // nothing.
    auto fix = std::make_shared<Fix>();
    const int r = control->readFix(message, *fix, error);
    if (r < 0 || sd_bus_error_is_set(error))
        return r;
    control->m_manager.publishFix(std::move(fix), ManagerObject::FixOrigin::Held);
    return sd_bus_reply_method_return(message, "");
}

int ControlObject::onSetAvailableAccuracyLevel(sd_bus_message *message, void *userdata,
                                               sd_bus_error *error)
{
    auto *control = static_cast<ControlObject *>(userdata);
    if (!control->mayControl(message, error))
        return -EACCES;
    uint32_t level = 0;
    const int r = sd_bus_message_read(message, "u", &level);
    if (r < 0)
        return r;
    control->m_manager.setAvailableAccuracyLevel(level);
    return sd_bus_reply_method_return(message, "");
}

int ControlObject::onSetProperty(sd_bus_message *message, void *userdata, sd_bus_error *error)
{
    auto *control = static_cast<ControlObject *>(userdata);
    if (!control->mayControl(message, error))
        return -EACCES;
    const char *kind = nullptr, *name = nullptr;
    BusValue value;
    int r = sd_bus_message_read(message, "ss", &kind, &name);
    if (r < 0 || BusValue::read(message, value) < 0)
        return sd_bus_error_set(error, invalidArgsError, "Expected (ssv) of a served type");
    // Past this test `kind` is one of two strings, so the comparison below can take anything but
    // "Manager" as Client.
    if (!isPropertyOf(kind, name))
        return sd_bus_error_setf(error, invalidArgsError, "No %s property %s", kind, name);
    const auto which = std::strcmp(kind, "Manager") == 0 ? PropertyOverrides::Kind::Manager
                                                         : PropertyOverrides::Kind::Client;
    // Keeps the value in the type it was sent with. This handler announces no change on the bus.
    control->m_context.overrides().set(which, name, std::move(value));
    return sd_bus_reply_method_return(message, "");
}

int ControlObject::onFailNext(sd_bus_message *message, void *userdata, sd_bus_error *error)
{
    auto *control = static_cast<ControlObject *>(userdata);
    if (!control->mayControl(message, error))
        return -EACCES;
    const char *member = nullptr, *name = nullptr, *text = nullptr;
    const int r = sd_bus_message_read(message, "sss", &member, &name, &text);
    if (r < 0)
        return r;
    // An invalid error name would make the bus drop the simulator's connection.
    if (!isValidErrorName(name))
        return sd_bus_error_setf(error, invalidArgsError, "Not a valid error name: %s", name);
    // Queued behind faults already armed for this member. The strings are copied into the Fault,
    // as the pointers are valid only while the message lives.
    control->m_context.faults().arm(member, {FaultInjector::Kind::Fail, name, text, 0});
    return sd_bus_reply_method_return(message, "");
}

int ControlObject::onDelayNext(sd_bus_message *message, void *userdata, sd_bus_error *error)
{
    auto *control = static_cast<ControlObject *>(userdata);
    if (!control->mayControl(message, error))
        return -EACCES;
    const char *member = nullptr;
    uint32_t milliseconds = 0;
    const int r = sd_bus_message_read(message, "su", &member, &milliseconds);
    if (r < 0)
        return r;
    // Each call queues one fault: 100 and then 200 for "Start" are taken in that order, one at a
    // time.
    control->m_context.faults().arm(member, {FaultInjector::Kind::Delay, {}, {}, milliseconds});
    return sd_bus_reply_method_return(message, "");
}

int ControlObject::onDropNext(sd_bus_message *message, void *userdata, sd_bus_error *error)
{
    auto *control = static_cast<ControlObject *>(userdata);
    if (!control->mayControl(message, error))
        return -EACCES;
    const char *member = nullptr;
    const int r = sd_bus_message_read(message, "s", &member);
    if (r < 0)
        return r;
    control->m_context.faults().arm(member, {FaultInjector::Kind::Drop, {}, {}, 0});
    return sd_bus_reply_method_return(message, "");
}

int ControlObject::onCallLog(sd_bus_message *message, void *userdata, sd_bus_error *error)
{
    auto *control = static_cast<ControlObject *>(userdata);
    if (!control->mayControl(message, error))
        return -EACCES;
    const CallLog &log = control->m_context.callLog();
    return replyWithArray(message, "(sss)", [&](sd_bus_message *reply) {
        for (std::size_t i = 0; i < log.size(); ++i) {
            const CallLog::Entry &entry = log.at(i);
            const int r = sd_bus_message_append(reply, "(sss)", entry.sender.c_str(),
                                                entry.member.c_str(), entry.arguments.c_str());
            if (r < 0)
                return r;
        }
        return 0;
    });
}

// Which clients exist, whose they are and whether they are started: what a
// test checks once its calls have settled.
int ControlObject::onClients(sd_bus_message *message, void *userdata, sd_bus_error *error)
{
    auto *control = static_cast<ControlObject *>(userdata);
    if (!control->mayControl(message, error))
        return -EACCES;
    return replyWithArray(message, "(osb)", [&](sd_bus_message *reply) {
        int r = 0;
        // The callback cannot end the walk, so after a failed append the remaining clients are
        // visited but skipped, and the first error is kept. The last argument is an int because
        // sd-bus reads a `b` from its variable arguments as int.
        control->m_manager.forEachClient([&](const ClientObject &client) {
            if (r >= 0)
                r = sd_bus_message_append(reply, "(osb)", client.path().c_str(),
                                          client.ownerName().c_str(), client.isActive() ? 1 : 0);
        });
        return r;
    });
}

int ControlObject::onReset(sd_bus_message *message, void *userdata, sd_bus_error *error)
{
    auto *control = static_cast<ControlObject *>(userdata);
    if (!control->mayControl(message, error))
        return -EACCES;
    // Empties the log, the armed faults and the overrides. The fix and the accuracy level given to
    // the manager are not touched here, so a test that needs other values must set them.
    control->m_context.callLog().clear();
    control->m_context.faults().clear();
    control->m_context.overrides().clear();
    return sd_bus_reply_method_return(message, "");
}

} // namespace geosim
