#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <systemd/sd-bus.h>

// The service's side of a road, scripted by the test: it owns a bus name and
// holds back every call the test names (CreateClient, Start, ...) until the
// test answers it, so that each state of a life cycle can be looked at with
// its call in flight. Property reads and writes (the road's blocking ones)
// are answered at once from a table. It serves from a thread of its own, as
// the road's blocking reads need; everything it does on the bus happens there.
class ScriptedService
{
public:
    ScriptedService(const std::string &busAddress, std::string name);
    ~ScriptedService();
    ScriptedService(const ScriptedService &) = delete;
    ScriptedService &operator=(const ScriptedService &) = delete;

    bool isServing() const { return m_serving; }
    // The service's unique name on the bus.
    std::string uniqueName() const;

    // Calls to these members are held for the test; others are answered.
    void hold(std::vector<std::string> members);
    // The answer to a property read ("Location" -> an object path).
    void setProperty(const std::string &name, const std::string &objectPath);

    // The next held call's member, "" when none has come (the caller runs
    // its event loop meanwhile, for the road to make its calls).
    std::string takeCall();
    // Every call seen so far, held or answered, as its member ("Set:DesktopId").
    std::vector<std::string> seen() const;
    // The handle token of the last held portal Start, as its Request path.
    std::string lastRequestPath() const;

    // Answers the oldest held call: with an object path, with nothing, or
    // with an error.
    void replyPath(const std::string &path);
    void replyEmpty();
    void replyError(const std::string &name);

    // Emits a signal of the service, from its thread.
    void emitSignal(const std::function<int(sd_bus *bus)> &emit);
    // Gives up the name and takes it again: the owner changes twice.
    void leave();

private:
    static int onMessage(sd_bus_message *message, void *self, sd_bus_error *error);
    int handle(sd_bus_message *message);
    void serve();
    void run(std::function<void(sd_bus *)> command);

    std::string m_address;
    std::string m_name;
    sd_bus *m_bus = nullptr;
    bool m_serving = false;
    mutable std::mutex m_lock;
    std::vector<std::string> m_held;
    std::map<std::string, std::string> m_properties;
    std::deque<sd_bus_message *> m_waiting; // held calls, oldest first
    std::deque<std::string> m_arrived;      // held members not yet taken by nextCall
    std::vector<std::string> m_seen;
    std::string m_requestPath;
    std::deque<std::function<void(sd_bus *)>> m_commands;
    bool m_stop = false;
    std::thread m_thread;
};
