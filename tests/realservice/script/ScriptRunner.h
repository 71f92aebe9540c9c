#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <systemd/sd-bus.h>

#include "MessageText.h"

namespace gcscript {

// Runs a script of GeoClue2 calls over one or more bus connections and writes,
// per connection, every reply, error and signal in the order that connection
// received them, each marked with the number of the step during which it came.
//
// A line of the script is one step:
//   connect C                          a new connection named C
//   call C PATH IFACE MEMBER [ARG...] [-> VAR]
//   get C PATH IFACE PROPERTY [-> VAR]     Properties.Get
//   set C PATH IFACE PROPERTY ARG          Properties.Set
//   getall C PATH IFACE                    Properties.GetAll
//   introspect C PATH                      the GeoClue2 interfaces, members sorted
//   wait C MEMBER COUNT                    until C has had COUNT such signals
//   agent C ID                             C serves an agent (MaxAccuracyLevel 8,
//                                          AuthorizeApp grants what is asked) and
//                                          calls AddAgent(ID); every call the
//                                          service makes to it is written down
//   sleep MS
// ARG is s:TEXT, u:N, b:true|false or o:PATH; "$VAR" is replaced by the object
// path that an earlier step stored, "" is the empty string. After each call the runner waits for
// the reply and then `settleMs` more for the signals that follow it.
class ScriptRunner
{
public:
    ScriptRunner(std::string address, int settleMs)
        : m_address(std::move(address)), m_settleMs(settleMs)
    {}
    ~ScriptRunner();
    ScriptRunner(const ScriptRunner &) = delete;
    ScriptRunner &operator=(const ScriptRunner &) = delete;

    // Runs the script; false with `error` set when a step cannot be done.
    bool run(const std::vector<std::string> &lines, std::string &error);
    // What each connection received, connection by connection.
    std::string transcript() const;

private:
    struct Connection
    {
        sd_bus *bus = nullptr;
        sd_bus_slot *filter = nullptr;
        sd_bus_slot *match = nullptr;
        sd_bus_slot *agent = nullptr;
        std::vector<std::string> lines;
        std::map<std::string, int> signalCounts;
        std::map<uint64_t, std::string> pending; // cookie -> variable for the reply's path
        std::set<int> introspecting;
    };
    using Clock = std::chrono::steady_clock;

    bool step(const std::vector<std::string> &words, std::string &error);
    bool connect(const std::string &name, std::string &error);
    bool serveAgent(Connection &connection, std::string &error);
    bool sendCall(const std::vector<std::string> &words, std::string &error);
    bool appendArgument(sd_bus_message *message, const std::string &argument, std::string &error);
    // Processes every connection until `done` holds or `until` has passed.
    template <typename Done> bool pump(Clock::time_point until, Done &&done);
    void received(Connection &connection, sd_bus_message *message);
    static int onMessage(sd_bus_message *message, void *userdata, sd_bus_error *error);
    std::string expand(const std::string &word) const;
    std::string argumentText(const std::string &argument);

    std::string m_address;
    int m_settleMs;
    int m_step = 0;
    std::map<std::string, std::unique_ptr<Connection>> m_connections;
    std::vector<std::string> m_order; // connection names, as made
    std::map<std::string, std::string> m_variables;
    MessageText m_text;
    bool m_replied = false;
};

} // namespace gcscript
