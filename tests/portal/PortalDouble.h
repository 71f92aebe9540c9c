#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <systemd/sd-bus.h>

// A small stand-in for the desktop's location portal: it owns
// org.freedesktop.portal.Desktop on a bus, serves Location's CreateSession
// and Start, Sessions and Requests with their Close, answers each Start's
// Request as told and then sends the locations it was given. It serves from a
// thread of its own, so that the test's event loop is free; what it was asked
// is kept for the test to see.
class PortalDouble
{
public:
    enum class Answer
    {
        Allow = 0,
        Refuse = 1,
        Other = 2,
        Never, // no Response: the dialog stays open
    };

    // One value of a vardict: a double, a boolean, a string or a (tt).
    struct Value
    {
        char type = 'd';
        double number = 0.0;
        bool truth = false;
        std::string text;
        uint64_t seconds = 0;
        uint64_t microseconds = 0;
    };
    using VarDict = std::vector<std::pair<std::string, Value>>;
    static Value number(double v) { return Value{'d', v, false, {}, 0, 0}; }
    static Value boolean(bool v) { return Value{'b', 0.0, v, {}, 0, 0}; }
    static Value text(std::string v) { return Value{'s', 0.0, false, std::move(v), 0, 0}; }
    static Value stamp(uint64_t s, uint64_t us) { return Value{'t', 0.0, false, {}, s, us}; }

    // Without `servesLocation`, a desktop portal that offers no Location
    // interface (no backend of the desktop serves it).
    explicit PortalDouble(const std::string &busAddress, Answer answer = Answer::Allow,
                          bool servesLocation = true);
    ~PortalDouble(); // leaves the bus: the portal's name loses its owner
    PortalDouble(const PortalDouble &) = delete;
    PortalDouble &operator=(const PortalDouble &) = delete;

    bool isServing() const { return m_bus != nullptr; }
    // Sent as LocationUpdated right after each allowing Response.
    void setLocationsAfterStart(std::vector<VarDict> locations);
    // Sent to the client of the last started session, from the serving thread.
    void sendLocation(VarDict location);

    // What the portal was asked, copied under its lock.
    std::vector<std::map<std::string, std::string>> createSessionOptions() const;
    int starts() const;
    int sessionCloses() const;
    int requestCloses() const;
    int openSessions() const;
    std::string lastStartedSession() const;
    // Whether the last Start's Request was at the path its handle token gave.
    bool lastRequestMatchedToken() const;

private:
    static int onCreateSession(sd_bus_message *call, void *self, sd_bus_error *error);
    static int onStart(sd_bus_message *call, void *self, sd_bus_error *error);
    static int onSessionClose(sd_bus_message *call, void *self, sd_bus_error *error);
    static int onRequestClose(sd_bus_message *call, void *self, sd_bus_error *error);
    void serve();
    void emitLocation(const std::string &destination, const std::string &session,
                      const VarDict &location);

    sd_bus *m_bus = nullptr;
    std::vector<sd_bus_slot *> m_slots;
    Answer m_answer;
    mutable std::mutex m_lock;
    std::vector<VarDict> m_afterStart;
    std::vector<VarDict> m_queued;
    std::vector<std::map<std::string, std::string>> m_createOptions;
    std::set<std::string> m_sessions;
    std::string m_lastSession;
    std::string m_lastClient;
    bool m_tokenMatched = false;
    int m_starts = 0;
    int m_sessionCloses = 0;
    int m_requestCloses = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
