#include "objects/ManagerObject.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

namespace geosim {

namespace {
constexpr const char *clientPrefix = "/org/freedesktop/GeoClue2/Client/";
// How long after leaving idle the service's fix comes, as a replay's first.
constexpr uint64_t wakeFixDelayUs = 40000;
constexpr std::array<std::string_view, 2> names = {"InUse", "AvailableAccuracyLevel"};
// How long AddAgent waits for the agent to answer the reading of its
// properties. 2.6 waits the bus's default of 25 s and then answers as the
// simulator does at once; a caller that blocks in AddAgent cannot answer at
// all, and should not wait that long for nothing.
constexpr uint64_t agentAnswerTimeoutUs = 500000;
} // namespace

ManagerObject::ManagerObject(ServiceContext &context, uint32_t availableAccuracyLevel)
    : ExportedObject(context, "/org/freedesktop/GeoClue2/Manager",
                     "org.freedesktop.GeoClue2.Manager"),
      m_availableAccuracyLevel(availableAccuracyLevel),
      m_reaper(context.event(), context.settings().staleAfterMs),
      m_agents(context.settings().requireAgent)
{}

const sd_bus_vtable *ManagerObject::vtable()
{
    static const sd_bus_vtable table[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("InUse", "b", describedPropertyGetter, 0,
                        SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_PROPERTY("AvailableAccuracyLevel", "u", describedPropertyGetter, 0,
                        SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_METHOD_WITH_NAMES("GetClient", "", "", "o", SD_BUS_PARAM(client), onGetClient,
                                 unprivileged),
        SD_BUS_METHOD_WITH_NAMES("CreateClient", "", "", "o", SD_BUS_PARAM(client), onCreateClient,
                                 unprivileged),
        SD_BUS_METHOD_WITH_NAMES("DeleteClient", "o", SD_BUS_PARAM(client), "", "", onDeleteClient,
                                 unprivileged),
        SD_BUS_METHOD_WITH_NAMES("AddAgent", "s", SD_BUS_PARAM(id), "", "", onAddAgent,
                                 unprivileged),
        SD_BUS_VTABLE_END,
    };
    return table;
}

int ManagerObject::publish()
{
    const int r = exportObject(vtable());
    if (r < 0)
        return r;
    sd_bus_slot *slot = nullptr;
    const int m =
        sd_bus_match_signal(m_context.bus(), &slot, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus", "NameOwnerChanged", onNameOwnerChanged, this);
    if (m < 0)
        return m;
    m_ownerWatch.reset(slot);
    return 0;
}

std::span<const std::string_view> ManagerObject::propertyNames() const
{
    return names;
}

void ManagerObject::propertyValue(std::size_t index, BusValue &out) const
{
    if (index == 0)
        out = m_inUse;
    else
        out = m_availableAccuracyLevel;
}

bool ManagerObject::overrideKind(PropertyOverrides::Kind &kind) const
{
    kind = PropertyOverrides::Kind::Manager;
    return true;
}

int ManagerObject::onGetClient(sd_bus_message *message, void *userdata, sd_bus_error *)
{
    auto *manager = static_cast<ManagerObject *>(userdata);
    if (manager->m_agents.holdUntilAgent(message, onGetClient, manager))
        return 1;
    return manager->m_context.serve(
        message, "GetClient", {}, nullptr, [&](MessagePtr &reply, sd_bus_error *error) {
            std::string path;
            int r = manager->clientFor(sd_bus_message_get_sender(message), true, path, error);
            if (r >= 0)
                r = ServiceContext::emptyReply(message, reply);
            if (r >= 0)
                r = sd_bus_message_append(reply.get(), "o", path.c_str());
            return r;
        });
}

int ManagerObject::onCreateClient(sd_bus_message *message, void *userdata, sd_bus_error *)
{
    auto *manager = static_cast<ManagerObject *>(userdata);
    if (manager->m_agents.holdUntilAgent(message, onCreateClient, manager))
        return 1;
    return manager->m_context.serve(
        message, "CreateClient", {}, nullptr, [&](MessagePtr &reply, sd_bus_error *error) {
            std::string path;
            int r = manager->clientFor(sd_bus_message_get_sender(message), false, path, error);
            if (r >= 0)
                r = ServiceContext::emptyReply(message, reply);
            if (r >= 0)
                r = sd_bus_message_append(reply.get(), "o", path.c_str());
            return r;
        });
}

int ManagerObject::onDeleteClient(sd_bus_message *message, void *userdata, sd_bus_error *)
{
    auto *manager = static_cast<ManagerObject *>(userdata);
    const char *path = nullptr;
    if (sd_bus_message_read(message, "o", &path) < 0)
        return manager->m_context.replyError(message, invalidArgsError, "Expected (o)");
    return manager->m_context.serve(
        message, "DeleteClient", path, nullptr, [&](MessagePtr &reply, sd_bus_error *) {
            manager->deleteClient(sd_bus_message_get_sender(message), path);
            return ServiceContext::emptyReply(message, reply);
        });
}

int ManagerObject::onAddAgent(sd_bus_message *message, void *userdata, sd_bus_error *)
{
    auto *manager = static_cast<ManagerObject *>(userdata);
    const char *id = nullptr;
    if (sd_bus_message_read(message, "s", &id) < 0)
        return manager->m_context.replyError(message, invalidArgsError, "Expected (s)");
    manager->m_context.serve(
        message, "AddAgent", id, nullptr, [&](MessagePtr &, sd_bus_error *error) {
            const auto &whitelist = manager->m_context.settings().agentWhitelist;
            if (std::find(whitelist.begin(), whitelist.end(), id) == whitelist.end())
                return sd_bus_error_setf(error, accessDeniedError,
                                         "'%s' is not in the list of allowed agents", id);
            if (!manager->m_agents.addAgent(message))
                return sd_bus_error_set(error, accessDeniedError, "Cannot tell the agent's user");
            return manager->askAgent(message, error);
        });
    manager->m_agents.releaseServable();
    return 1;
}

int ManagerObject::askAgent(sd_bus_message *call, sd_bus_error *error)
{
    sd_bus_message *get = nullptr;
    int r = sd_bus_message_new_method_call(m_context.bus(), &get, sd_bus_message_get_sender(call),
                                           "/org/freedesktop/GeoClue2/Agent",
                                           "org.freedesktop.DBus.Properties", "GetAll");
    MessagePtr owned(get);
    if (r >= 0)
        r = sd_bus_message_append(get, "s", "org.freedesktop.GeoClue2.Agent");
    AgentQuestion &question = m_agentQuestions.emplace_back();
    question.manager = this;
    question.call = retain(call);
    sd_bus_slot *slot = nullptr;
    if (r >= 0)
        r = sd_bus_call_async(m_context.bus(), &slot, get, onAgentAnswered, &question,
                              agentAnswerTimeoutUs);
    if (r < 0) {
        m_agentQuestions.pop_back();
        return sd_bus_error_set_errnof(error, r, "Cannot ask the agent: %s", std::strerror(-r));
    }
    question.pending.reset(slot);
    m_context.deferReply();
    return 0;
}

// AddAgent is answered once the agent has answered, whatever it said: the
// simulator takes no level from an agent.
int ManagerObject::onAgentAnswered(sd_bus_message *, void *userdata, sd_bus_error *)
{
    auto *question = static_cast<AgentQuestion *>(userdata);
    ManagerObject *manager = question->manager;
    const int r = sd_bus_reply_method_return(question->call.get(), "");
    if (r < 0)
        std::fprintf(stderr, "zu-geoclue-sim: cannot answer AddAgent: %s\n", std::strerror(-r));
    manager->m_agentQuestions.remove_if(
        [question](const AgentQuestion &entry) { return &entry == question; });
    return 0;
}

int ManagerObject::clientFor(const char *sender, bool reuse, std::string &path, sd_bus_error *error)
{
    if (!sender)
        return sd_bus_error_set(error, accessDeniedError, "A client needs a peer on the bus");
    // GetClient hands out the peer's newest client, whether GetClient or
    // CreateClient made it, as 2.6 does; a new one only when it has none.
    if (reuse) {
        // Newest first; the analyser's range-for would need views::reverse,
        // which its own compiler cannot build with this library.
        // NOLINTNEXTLINE(modernize-loop-convert)
        for (auto it = m_clients.rbegin(); it != m_clients.rend(); ++it) {
            if (it->second->ownerName() == sender) {
                path = it->second->path();
                return 0;
            }
        }
    }
    const uint64_t number = m_nextClient++;
    ClientObject::Hooks hooks;
    hooks.reaper = &m_reaper;
    hooks.activeChanged = [this] { updateInUse(); };
    // A receiver's fix is known at once only while the service is in use;
    // an idle service's receiver is stopped, and its fix follows the start
    // (wake).
    hooks.currentFix = [this] {
        return m_inUse || m_currentOrigin == FixOrigin::Held ? m_currentFix : nullptr;
    };
    auto client = std::make_unique<ClientObject>(m_context, clientPrefix + std::to_string(number),
                                                 sender, std::move(hooks));
    const int r = client->publish();
    if (r < 0)
        return sd_bus_error_set_errnof(error, r, "Cannot export the client: %s", std::strerror(-r));
    path = client->path();
    m_clients.emplace(number, std::move(client));
    return 0;
}

// Deletes the sender's own client at `path`. Like the real service it answers
// success and does nothing for a path that is no client, or another peer's.
void ManagerObject::deleteClient(const char *sender, const char *path)
{
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
        if (it->second->path() != path)
            continue;
        if (!sender || it->second->ownerName() != sender)
            return;
        m_clients.erase(it);
        // InUse follows the reply, as from the real service.
        m_context.afterReply([this] { updateInUse(); });
        return;
    }
}

int ManagerObject::onNameOwnerChanged(sd_bus_message *message, void *userdata, sd_bus_error *)
{
    // sd-bus does not check a well-known sender of a match on a dbus-daemon
    // bus: any peer could send this signal and have another peer's clients
    // dropped. Only the bus daemon itself tells who left.
    const char *sender = sd_bus_message_get_sender(message);
    if (!sender || std::strcmp(sender, "org.freedesktop.DBus") != 0)
        return 0;
    const char *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &oldOwner, &newOwner) < 0)
        return 0;
    if (name[0] == ':' && newOwner[0] == '\0')
        static_cast<ManagerObject *>(userdata)->dropPeer(name);
    return 0;
}

void ManagerObject::dropPeer(const std::string &peer)
{
    m_agents.dropPeer(peer);
    const std::size_t before = m_clients.size();
    std::erase_if(m_clients, [&](const auto &entry) { return entry.second->ownerName() == peer; });
    if (m_clients.size() != before)
        updateInUse();
}

void ManagerObject::updateInUse()
{
    bool inUse = false;
    for (const auto &entry : m_clients)
        inUse = inUse || entry.second->isActive();
    if (inUse == m_inUse)
        return;
    m_inUse = inUse;
    if (m_inUseHook)
        m_inUseHook(inUse);
    emitPropertiesChanged({"InUse"});
    if (inUse)
        wake();
    else
        m_wake.reset();
}

// The service comes out of idle: its source starts again and gives its fix a
// moment later. A replay's first start gives its first fix by itself; a
// held fix was given at the start already.
void ManagerObject::wake()
{
    if (!m_currentFix || m_currentOrigin == FixOrigin::Held)
        return;
    sd_event_source *timer = nullptr;
    const int r = sd_event_add_time_relative(
        m_context.event(), &timer, CLOCK_MONOTONIC, wakeFixDelayUs, preciseTimerAccuracyUs,
        [](sd_event_source *, uint64_t, void *userdata) {
            auto *manager = static_cast<ManagerObject *>(userdata);
            manager->m_wake.reset();
            if (manager->m_currentFix)
                manager->publishFix(manager->m_currentFix, manager->m_currentOrigin);
            return 0;
        },
        this);
    if (r < 0) {
        std::fprintf(stderr, "zu-geoclue-sim: cannot arm the fix after a start: %s\n",
                     std::strerror(-r));
        return;
    }
    m_wake.reset(timer);
}

void ManagerObject::publishFix(std::shared_ptr<const Fix> fix, FixOrigin origin)
{
    m_currentFix = std::move(fix);
    m_currentOrigin = origin;
    // As from the real service: every client's LocationUpdated (and changes
    // of Location objects held back by a threshold) first, the clients' new
    // Location properties after them all.
    std::vector<ClientObject *> announced;
    for (const auto &entry : m_clients) {
        if (entry.second->deliver(m_currentFix, false))
            announced.push_back(entry.second.get());
    }
    for (ClientObject *client : announced)
        client->announceLocationChange();
}

void ManagerObject::setAvailableAccuracyLevel(uint32_t level)
{
    if (level == m_availableAccuracyLevel)
        return;
    m_availableAccuracyLevel = level;
    emitPropertiesChanged({"AvailableAccuracyLevel"});
}

} // namespace geosim
