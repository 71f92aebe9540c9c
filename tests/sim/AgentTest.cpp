// --require-agent: client requests wait until an agent of the caller's user registers.
#include "SimFixture.h"
#include <support/BusConnection.h>

#include <chrono>
#include <thread>

namespace simtest {
namespace {

// A raw peer on the bus that sends calls without waiting for their replies.
class Peer
{
public:
    explicit Peer(const std::string &address)
    {
        sd_bus *bus = nullptr;
        if (zutest::openBusAt(address, &bus) >= 0)
            m_bus = bus;
    }
    ~Peer()
    {
        sd_bus_slot_unref(m_pending);
        sd_bus_flush_close_unref(m_bus);
    }
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;

    bool isConnected() const { return m_bus != nullptr; }
    std::string uniqueName() const
    {
        const char *name = nullptr;
        return sd_bus_get_unique_name(m_bus, &name) >= 0 ? name : "";
    }
    // Asks the bus daemon, which announces a departure to everyone before it
    // answers this.
    bool hasOwner(const std::string &name)
    {
        int owned = 1;
        sd_bus_message *reply = nullptr;
        if (sd_bus_call_method(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "NameHasOwner", nullptr, &reply, "s",
                               name.c_str()) >= 0)
            sd_bus_message_read(reply, "b", &owned);
        sd_bus_message_unref(reply);
        return owned != 0;
    }

    // Sends a Manager method (with a string argument when `id` is given).
    bool send(const char *member, const char *id = nullptr)
    {
        sd_bus_message *call = nullptr;
        int r = sd_bus_message_new_method_call(m_bus, &call, "org.freedesktop.GeoClue2",
                                               managerPath, managerInterface, member);
        if (r >= 0 && id)
            r = sd_bus_message_append(call, "s", id);
        m_pending = sd_bus_slot_unref(m_pending); // one call in flight at a time
        if (r >= 0)
            r = sd_bus_call_async(m_bus, &m_pending, call, onReply, this, 20'000'000);
        sd_bus_message_unref(call);
        return r >= 0;
    }

    // Processes the bus until the reply has come, at most `timeoutMs`: the
    // error name, or the returned path (or "" for an empty reply); nullopt
    // when no reply came.
    std::optional<std::string> waitForReply(int timeoutMs)
    {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!m_reply) {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero())
                return std::nullopt;
            if (sd_bus_process(m_bus, nullptr) > 0)
                continue;
            sd_bus_wait(m_bus, std::chrono::duration_cast<std::chrono::microseconds>(left).count());
        }
        return std::exchange(m_reply, std::nullopt);
    }

private:
    static int onReply(sd_bus_message *reply, void *userdata, sd_bus_error *)
    {
        auto *self = static_cast<Peer *>(userdata);
        const sd_bus_error *error = sd_bus_message_get_error(reply);
        const char *path = nullptr;
        if (error)
            self->m_reply = error->name;
        else if (sd_bus_message_read(reply, "o", &path) > 0)
            self->m_reply = path;
        else
            self->m_reply = "";
        return 0;
    }

    sd_bus *m_bus = nullptr;
    sd_bus_slot *m_pending = nullptr;
    std::optional<std::string> m_reply;
};

using Agents = SimFixture;

TEST_F(Agents, ClientRequestsWaitForAnAgentOfTheCallersUser)
{
    startSimulator({"--require-agent"});
    Peer application(bus.address()), agent(bus.address());
    ASSERT_TRUE(application.isConnected() && agent.isConnected());

    ASSERT_TRUE(application.send("GetClient"));
    EXPECT_EQ(application.waitForReply(300), std::nullopt);

    ASSERT_TRUE(agent.send("AddAgent", "geoclue-demo-agent"));
    EXPECT_EQ(agent.waitForReply(5000), "");
    EXPECT_EQ(application.waitForReply(5000), "/org/freedesktop/GeoClue2/Client/1");

    // Once the user has an agent, requests are answered at once.
    ASSERT_TRUE(application.send("CreateClient"));
    EXPECT_EQ(application.waitForReply(5000), "/org/freedesktop/GeoClue2/Client/2");
    EXPECT_EQ(client->getClient(), "/org/freedesktop/GeoClue2/Client/3");
}

TEST_F(Agents, AnAgentThatLeavesTheBusNoLongerCounts)
{
    startSimulator({"--require-agent"});
    std::string agentName;
    {
        Peer agent(bus.address());
        agentName = agent.uniqueName();
        ASSERT_TRUE(agent.send("AddAgent", "geoclue-demo-agent"));
        ASSERT_EQ(agent.waitForReply(5000), "");
    }
    Peer application(bus.address());
    ASSERT_TRUE(application.isConnected());
    // Once the daemon has seen the agent go, the simulator has heard of it
    // before any later call of the application.
    for (int i = 0; i < 200 && application.hasOwner(agentName); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(application.send("CreateClient"));
    EXPECT_EQ(application.waitForReply(300), std::nullopt);
}

TEST_F(Agents, WithoutTheOptionNoAgentIsNeeded)
{
    startSimulator();
    EXPECT_EQ(client->getClient(), "/org/freedesktop/GeoClue2/Client/1");
}

} // namespace
} // namespace simtest
