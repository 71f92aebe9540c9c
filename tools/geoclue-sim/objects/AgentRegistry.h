#pragma once

#include <map>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

#include "sdbus/SdBusHandles.h"

namespace geosim {

// The agents that have called AddAgent, and the client requests that wait for
// one. GeoClue 2.6 answers GetClient and CreateClient only once an agent of the
// caller's user is registered; with `required` the simulator does the same, so
// that applications can be tried against a service that has no agent. The
// Manager reads a new agent's properties; nothing else calls it back.
class AgentRegistry
{
public:
    explicit AgentRegistry(bool required) : m_required(required) {}
    AgentRegistry(const AgentRegistry &) = delete;
    AgentRegistry &operator=(const AgentRegistry &) = delete;

    // True when `call` has been taken over: held until an agent of its user
    // registers (then `handler(call, userdata)` runs again), or refused because
    // its user cannot be told. False when it may be served now.
    bool holdUntilAgent(sd_bus_message *call, sd_bus_message_handler_t handler, void *userdata);
    // Registers the sender of `call` as an agent of its user; false (and
    // nothing registered) when its user cannot be told.
    bool addAgent(sd_bus_message *call);
    // Runs the held calls whose user now has an agent.
    void releaseServable();
    // A peer left the bus: its agent and its held calls go.
    void dropPeer(const std::string &peer);

private:
    struct Held
    {
        std::string sender;
        uid_t uid = 0;
        MessagePtr call;
        sd_bus_message_handler_t handler = nullptr;
        void *userdata = nullptr;
    };
    bool hasAgentOf(uid_t uid) const;

    bool m_required;
    std::map<std::string, uid_t, std::less<>> m_agents; // agent peer -> its user
    std::vector<Held> m_held;
    std::set<std::string, std::less<>> m_notedPeers; // told on stderr that they wait
};

} // namespace geosim
