/*
 * Plays a D-Bus service whose answers a test gives one by one. The constructor connects and takes
 * the name, then a thread loops in serve(): it runs the commands the test has queued and lets
 * sd-bus pass incoming messages to handle(), which answers some at once and holds the others. The
 * held messages belong to that thread, so replies and signals go through run() as commands, while
 * m_lock guards the lists the test reads. Call hold() before the calls it is meant for, and reply
 * after takeCall() has shown the call, since a reply with nothing held does nothing.
 */
#include "ScriptedService.h"

#include <support/BusConnection.h>

#include <algorithm>
#include <cstring>

namespace {

// The handle_token of a portal call's options, or "".
std::string handleToken(sd_bus_message *message)
{
    std::string token;
    // The portal's Start begins with an object path and a string; the options follow them.
    if (sd_bus_message_skip(message, "os") < 0 ||
        sd_bus_message_enter_container(message, 'a', "{sv}") < 0)
        return token;
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char *key = nullptr;
        const char *value = nullptr;
        if (sd_bus_message_read(message, "s", &key) < 0)
            break;
        // A value that is not a string fails the read and is skipped like any other option, so the
        // entry can be left. The text read points into the message, and the assignment copies it.
        if (std::strcmp(key, "handle_token") == 0 &&
            sd_bus_message_read(message, "v", "s", &value) >= 0)
            token = value;
        else
            sd_bus_message_skip(message, "v");
        sd_bus_message_exit_container(message);
    }
    return token;
}

} // namespace

ScriptedService::ScriptedService(const std::string &busAddress, std::string name)
    : m_address(busAddress), m_name(std::move(name))
{
    if (zutest::openBusAt(m_address, &m_bus) < 0)
        return;
    // Added before the name is requested, so no call sent to the name can arrive unseen.
    sd_bus_add_filter(m_bus, nullptr, &ScriptedService::onMessage, this);
    // With no flags the request fails if another connection owns the name. The pointer is cleared
    // because the destructor releases m_bus again, which does nothing on null.
    if (sd_bus_request_name(m_bus, m_name.c_str(), 0) < 0) {
        sd_bus_flush_close_unref(m_bus);
        m_bus = nullptr;
        return;
    }
    m_serving = true;
    m_thread = std::thread([this] { serve(); });
}

ScriptedService::~ScriptedService()
{
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    // Joined before the held messages are touched, because the thread uses them without the lock.
    // Commands still queued at the stop are dropped.
    if (m_thread.joinable())
        m_thread.join();
    for (sd_bus_message *held : m_waiting)
        sd_bus_message_unref(held);
    sd_bus_flush_close_unref(m_bus);
}

std::string ScriptedService::uniqueName() const
{
    const char *unique = nullptr;
    return m_bus && sd_bus_get_unique_name(m_bus, &unique) >= 0 ? unique : "";
}

void ScriptedService::hold(std::vector<std::string> members)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    // Replaces the earlier list and counts for calls yet to arrive; those already held stay held.
    m_held = std::move(members);
}

void ScriptedService::setProperty(const std::string &name, const std::string &objectPath)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_properties[name] = objectPath;
}

std::string ScriptedService::takeCall()
{
    const std::lock_guard<std::mutex> guard(m_lock);
    if (m_arrived.empty())
        return "";
    std::string member = m_arrived.front();
    m_arrived.pop_front();
    return member;
}

std::vector<std::string> ScriptedService::seen() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_seen;
}

std::string ScriptedService::lastRequestPath() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_requestPath;
}

void ScriptedService::run(std::function<void(sd_bus *)> command)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_commands.push_back(std::move(command));
}

// The oldest held call, taken out of the queue on the service's thread.
void ScriptedService::replyPath(const std::string &path)
{
    run([this, path](sd_bus *) {
        if (m_waiting.empty())
            return;
        sd_bus_message *call = m_waiting.front();
        m_waiting.pop_front();
        sd_bus_reply_method_return(call, "o", path.c_str());
        sd_bus_message_unref(call);
    });
}

void ScriptedService::replyEmpty()
{
    run([this](sd_bus *) {
        if (m_waiting.empty())
            return;
        sd_bus_message *call = m_waiting.front();
        m_waiting.pop_front();
        sd_bus_reply_method_return(call, "");
        sd_bus_message_unref(call);
    });
}

void ScriptedService::replyError(const std::string &name)
{
    run([this, name](sd_bus *) {
        if (m_waiting.empty())
            return;
        sd_bus_message *call = m_waiting.front();
        m_waiting.pop_front();
        sd_bus_reply_method_errorf(call, name.c_str(), "scripted refusal");
        sd_bus_message_unref(call);
    });
}

void ScriptedService::emitSignal(const std::function<int(sd_bus *)> &emit)
{
    run([emit](sd_bus *bus) { emit(bus); });
}

void ScriptedService::leave()
{
    run([this](sd_bus *bus) {
        for (sd_bus_message *held : m_waiting)
            sd_bus_message_unref(held); // never answered, as by a service that died
        m_waiting.clear();
        // The connection stays open, so others on the bus see the name lose its owner and then get
        // the same one back, much like a quick restart.
        sd_bus_release_name(bus, m_name.c_str());
        sd_bus_request_name(bus, m_name.c_str(), 0);
    });
}

int ScriptedService::onMessage(sd_bus_message *message, void *self, sd_bus_error *)
{
    return static_cast<ScriptedService *>(self)->handle(message);
}

int ScriptedService::handle(sd_bus_message *message)
{
    // The filter gets replies and signals too. Returning 0 passes a message on to sd-bus, which
    // answers Peer calls such as Ping itself.
    if (!sd_bus_message_is_method_call(message, nullptr, nullptr))
        return 0;
    const char *interface = sd_bus_message_get_interface(message);
    if (interface && std::strcmp(interface, "org.freedesktop.DBus.Peer") == 0)
        return 0;
    std::string member = sd_bus_message_get_member(message);
    const bool property =
        interface && std::strcmp(interface, "org.freedesktop.DBus.Properties") == 0;
    if (property) {
        const char *ofInterface = nullptr;
        const char *name = nullptr;
        sd_bus_message_read(message, "ss", &ofInterface, &name);
        // Gives "Get:Location" for a Get of Location; the part after the colon is the key looked
        // up below.
        member += std::string(":") + (name ? name : "");
    }
    std::unique_lock<std::mutex> guard(m_lock);
    m_seen.push_back(member);
    if (property) {
        const auto found = m_properties.find(member.substr(member.find(':') + 1));
        guard.unlock();
        // A Set is confirmed but its value is not stored, so a later Get still gives what
        // setProperty() put there.
        if (member.rfind("Set:", 0) == 0)
            return sd_bus_reply_method_return(message, "");
        if (found == m_properties.end())
            return sd_bus_reply_method_errorf(message, "org.freedesktop.DBus.Error.UnknownProperty",
                                              "none");
        return sd_bus_reply_method_return(message, "v", "o", found->second.c_str());
    }
    if (std::find(m_held.begin(), m_held.end(), member) == m_held.end()) {
        guard.unlock();
        return sd_bus_reply_method_return(message, "");
    }
    if (member == "Start" && interface &&
        std::strcmp(interface, "org.freedesktop.portal.Location") == 0) {
        // The sender ":1.42" loses its colon and becomes "1_42"; with the token "t" the path ends
        // in "/request/1_42/t". A caller can thus work out the path of its Request before the
        // reply.
        std::string sender = sd_bus_message_get_sender(message) + 1;
        std::replace(sender.begin(), sender.end(), '.', '_');
        m_requestPath =
            "/org/freedesktop/portal/desktop/request/" + sender + "/" + handleToken(message);
    }
    // sd-bus drops its own reference after the callback; this one is given back by a reply,
    // leave() or the destructor. Both queues grow under one lock, so a call seen through
    // takeCall() is already waiting.
    m_waiting.push_back(sd_bus_message_ref(message));
    m_arrived.push_back(member);
    // A positive result marks the call as handled, which keeps sd-bus from answering it with an
    // error of its own.
    return 1;
}

void ScriptedService::serve()
{
    for (;;) {
        std::deque<std::function<void(sd_bus *)>> commands;
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            if (m_stop)
                return;
            commands.swap(m_commands);
        }
        // Run without the lock, so the test can queue more commands meanwhile.
        for (const auto &command : commands)
            command(m_bus);
        while (sd_bus_process(m_bus, nullptr) > 0) {
        }
        // A queued command does not wake this wait, so its limit of 2000 us, or 2 ms, keeps the
        // delay before the next round short.
        sd_bus_wait(m_bus, uint64_t{2} * 1000); // us
    }
}
