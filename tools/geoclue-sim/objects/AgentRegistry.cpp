/*
 * Decides whether a client request may run now or waits for an agent of the same user.
 * holdUntilAgent() parks the request with its handler, addAgent() records an agent but releases
 * nothing, and releaseServable() has to follow it to run what has become servable. dropPeer()
 * removes what a departed peer left in the three containers.
 */
#include "objects/AgentRegistry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "objects/ServiceContext.h"

namespace geosim {

namespace {
// The effective uid of the sender of `call`, asked of the bus daemon.
int senderUid(sd_bus_message *call, uid_t &uid)
{
    sd_bus_creds *creds = nullptr;
    int r = sd_bus_query_sender_creds(call, SD_BUS_CREDS_EUID, &creds);
    if (r >= 0)
        r = sd_bus_creds_get_euid(creds, &uid);
    sd_bus_creds_unref(creds);
    return r;
}
} // namespace

bool AgentRegistry::hasAgentOf(uid_t uid) const
{
    // One agent is enough for all callers of its user.
    return std::any_of(m_agents.begin(), m_agents.end(),
                       [uid](const auto &agent) { return agent.second == uid; });
}

bool AgentRegistry::holdUntilAgent(sd_bus_message *call, sd_bus_message_handler_t handler,
                                   void *userdata)
{
    if (!m_required)
        return false;
    uid_t uid = 0;
    const int r = senderUid(call, uid);
    if (r < 0) {
        sd_bus_reply_method_errorf(call, accessDeniedError, "Cannot tell the caller's user: %s",
                                   std::strerror(-r));
        // The error reply has been given, so the call counts as taken over.
        return true;
    }
    if (hasAgentOf(uid))
        return false;
    const char *sender = sd_bus_message_get_sender(call);
    const std::string peer = sender ? sender : "";
    // insert tells whether the peer is new, so a peer with several waiting calls gets one line.
    if (m_notedPeers.insert(peer).second) {
        const char *member = sd_bus_message_get_member(call);
        std::fprintf(stderr,
                     "zu-geoclue-sim: %s of %s (uid %u) waits for an agent of uid %u "
                     "(--require-agent): start one, such as geoclue's demo agent\n",
                     member ? member : "a call", peer.c_str(), static_cast<unsigned>(uid),
                     static_cast<unsigned>(uid));
    }
    // The message is retained because it must outlive the handler that is running now.
    m_held.push_back({peer, uid, retain(call), handler, userdata});
    return true;
}

bool AgentRegistry::addAgent(sd_bus_message *call)
{
    uid_t uid = 0;
    const char *sender = sd_bus_message_get_sender(call);
    if (!sender || senderUid(call, uid) < 0)
        return false;
    // A repeated AddAgent replaces the entry, so each peer counts once.
    m_agents.insert_or_assign(sender, uid);
    return true;
}

void AgentRegistry::releaseServable()
{
    // Taken out first: a handler that runs may hold nothing new (its user has
    // an agent now), but it must not see the list change under it.
    std::vector<Held> servable;
    // Both vectors keep arrival order, so requests run in the order they came.
    for (auto it = m_held.begin(); it != m_held.end();) {
        if (hasAgentOf(it->uid)) {
            servable.push_back(std::move(*it));
            it = m_held.erase(it);
        } else {
            ++it;
        }
    }
    for (Held &held : servable) {
        // The handler is called directly here, not by sd-bus, so its error has to be made, tested
        // and freed here.
        sd_bus_error error = SD_BUS_ERROR_NULL;
        if (held.handler(held.call.get(), held.userdata, &error) < 0 || sd_bus_error_is_set(&error))
            std::fprintf(stderr, "zu-geoclue-sim: a held client request failed\n");
        sd_bus_error_free(&error);
    }
}

void AgentRegistry::dropPeer(const std::string &peer)
{
    m_agents.erase(peer);
    m_notedPeers.erase(peer);
    std::erase_if(m_held, [&](const Held &held) { return held.sender == peer; });
}

} // namespace geosim
