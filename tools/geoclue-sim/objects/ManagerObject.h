#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "objects/AgentRegistry.h"
#include "objects/ClientObject.h"
#include "objects/ExportedObject.h"
#include "objects/LocationReaper.h"

namespace geosim {

// "/org/freedesktop/GeoClue2/Manager": hands out Client objects (GetClient:
// the peer's newest, CreateClient: a new one each time), forgets the clients of peers that leave
// the bus, and passes every fix on to the clients.
class ManagerObject final : public ExportedObject
{
public:
    ManagerObject(ServiceContext &context, uint32_t availableAccuracyLevel);
    // Exports the Manager and starts watching peers; negative errno on failure.
    int publish();

    // Where a fix comes from. A replayed receiver stops while the service
    // idles, as 2.6's sources do, so its fix is given again only after the
    // next start. A held fix (a fixed position, or one published through the
    // control interface: the service's knowledge as a test sets it) is known
    // at once to a client that starts, idle or not.
    enum class FixOrigin
    {
        Receiver,
        Held
    };
    void publishFix(std::shared_ptr<const Fix> fix, FixOrigin origin);
    void setAvailableAccuracyLevel(uint32_t level);
    std::size_t clientCount() const { return m_clients.size(); }
    // Every client that exists, in the order they were made.
    template <class Visit> void forEachClient(Visit visit) const
    {
        for (const auto &entry : m_clients)
            visit(*entry.second);
    }
    // Called when InUse changes: the source starts with the first client,
    // pauses while the service idles and resumes with the next client.
    void setInUseHook(std::function<void(bool inUse)> hook) { m_inUseHook = std::move(hook); }

protected:
    std::span<const std::string_view> propertyNames() const override;
    void propertyValue(std::size_t index, BusValue &out) const override;
    bool overrideKind(PropertyOverrides::Kind &kind) const override;

private:
    static const sd_bus_vtable *vtable();
    static int onGetClient(sd_bus_message *message, void *userdata, sd_bus_error *error);
    static int onCreateClient(sd_bus_message *message, void *userdata, sd_bus_error *error);
    static int onDeleteClient(sd_bus_message *message, void *userdata, sd_bus_error *error);
    static int onAddAgent(sd_bus_message *message, void *userdata, sd_bus_error *error);
    static int onNameOwnerChanged(sd_bus_message *message, void *userdata, sd_bus_error *error);

    // Reads the new agent's properties, as 2.6 does, and answers `call`
    // (AddAgent) once the agent has answered.
    int askAgent(sd_bus_message *call, sd_bus_error *error);
    static int onAgentAnswered(sd_bus_message *answer, void *userdata, sd_bus_error *error);

    // The client path for `sender`, made anew or (reuse) the one GetClient gave before.
    int clientFor(const char *sender, bool reuse, std::string &path, sd_bus_error *error);
    void deleteClient(const char *sender, const char *path);
    void dropPeer(const std::string &peer);
    void updateInUse();
    void wake();

    std::map<uint64_t, std::unique_ptr<ClientObject>> m_clients;
    uint64_t m_nextClient = 1;
    uint32_t m_availableAccuracyLevel;
    bool m_inUse = false;
    std::shared_ptr<const Fix> m_currentFix;
    FixOrigin m_currentOrigin = FixOrigin::Held;
    LocationReaper m_reaper;
    AgentRegistry m_agents;
    SlotPtr m_ownerWatch;
    EventSourcePtr m_wake; // the fix after leaving idle
    std::function<void(bool inUse)> m_inUseHook;
    struct AgentQuestion
    {
        ManagerObject *manager = nullptr;
        MessagePtr call; // the AddAgent to answer
        SlotPtr pending; // the GetAll on the agent
    };
    std::list<AgentQuestion> m_agentQuestions;
};

} // namespace geosim
