/*
 * Plays the location portal on a bus from a serving thread and records what it is asked. The
 * constructor registers the objects, takes the portal's name and starts serve(), which alternates
 * between sending queued locations and letting sd-bus dispatch calls to the static handlers, whose
 * userdata is the PortalDouble. A client calls CreateSession, then Start, gets a request path back
 * and then, unless the answer is Never, a Response signal. Once the thread runs, the connection is
 * used from it alone until the destructor has joined it; the recorded state and the queue are
 * shared with the test under m_lock.
 */
#include "PortalDouble.h"

#include <support/BusConnection.h>

#include <algorithm>
#include <systemd/sd-bus.h>

namespace {

constexpr const char *PortalName = "org.freedesktop.portal.Desktop";
constexpr const char *PortalPath = "/org/freedesktop/portal/desktop";
constexpr const char *LocationInterface = "org.freedesktop.portal.Location";

// The caller's part of a portal path: its unique name without the colon,
// dots as underscores.
std::string senderPart(const char *sender)
{
    // ":1.42" becomes "1_42"; a null sender gives an empty string, since std::string must not be
    // built from null.
    std::string part = sender && sender[0] == ':' ? sender + 1 : (sender ? sender : "");
    std::replace(part.begin(), part.end(), '.', '_');
    return part;
}

// Reads an a{sv} of options into key -> value text (numbers and strings).
int readOptions(sd_bus_message *message, std::map<std::string, std::string> &options)
{
    int r = sd_bus_message_enter_container(message, 'a', "{sv}");
    if (r < 0)
        return r;
    // Entering gives a positive number for an entry, 0 at the array's end and a negative number on
    // failure, so after the loop r tells the last two apart.
    while ((r = sd_bus_message_enter_container(message, 'e', "sv")) > 0) {
        const char *key = nullptr;
        const char *contents = nullptr;
        if ((r = sd_bus_message_read(message, "s", &key)) < 0 ||
            (r = sd_bus_message_peek_type(message, nullptr, &contents)) < 0 ||
            (r = sd_bus_message_enter_container(message, 'v', contents)) < 0)
            return r;
        std::string value;
        // Only the first character of the variant's signature is looked at. A uint32 7 is kept as
        // "7", a string as it is; a boolean is skipped and kept as "?b", so that the key still
        // shows up.
        if (contents && contents[0] == 'u') {
            uint32_t u = 0;
            r = sd_bus_message_read(message, "u", &u);
            value = std::to_string(u);
        } else if (contents && contents[0] == 's') {
            const char *s = nullptr;
            r = sd_bus_message_read(message, "s", &s);
            value = s ? s : "";
        } else {
            r = sd_bus_message_skip(message, contents);
            value = std::string("?") + (contents ? contents : "");
        }
        // Two exits, the variant first and then its dict entry; without both the next round would
        // not stand at an entry of the array.
        if (r < 0 || (r = sd_bus_message_exit_container(message)) < 0 ||
            (r = sd_bus_message_exit_container(message)) < 0)
            return r;
        options[key] = value;
    }
    if (r < 0)
        return r;
    return sd_bus_message_exit_container(message);
}

int appendValue(sd_bus_message *message, const PortalDouble::Value &value)
{
    switch (value.type) {
    case 'b':
        // A D-Bus boolean is read from the variable arguments as an int, hence the 1 or 0.
        return sd_bus_message_append(message, "v", "b", value.truth ? 1 : 0);
    case 's':
        return sd_bus_message_append(message, "v", "s", value.text.c_str());
    case 't':
        return sd_bus_message_append(message, "v", "(tt)", value.seconds, value.microseconds);
    default:
        return sd_bus_message_append(message, "v", "d", value.number);
    }
}

int emitResponse(sd_bus *bus, const char *destination, const std::string &request,
                 uint32_t response)
{
    sd_bus_message *signal = nullptr;
    int r = sd_bus_message_new_signal(bus, &signal, request.c_str(),
                                      "org.freedesktop.portal.Request", "Response");
    if (r >= 0)
        r = sd_bus_message_set_destination(signal, destination);
    // The array's element count is 0, so the results are an empty a{sv} and no key or value
    // arguments follow.
    if (r >= 0)
        r = sd_bus_message_append(signal, "ua{sv}", response, 0);
    if (r >= 0)
        r = sd_bus_send(bus, signal, nullptr);
    sd_bus_message_unref(signal);
    return r;
}

} // namespace

// The Location interface's version, as the real portal has it.
int getVersion(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *,
               sd_bus_error *)
{
    return sd_bus_message_append(reply, "u", 1u);
}

PortalDouble::PortalDouble(const std::string &busAddress, Answer answer, bool servesLocation)
    : m_answer(answer)
{
    sd_bus *bus = nullptr;
    if (zutest::openBusAt(busAddress, &bus) < 0)
        return;
    // The tables are static because sd-bus goes on reading them for as long as the slots exist.
    static const sd_bus_vtable locationVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("CreateSession", "a{sv}", "o", &PortalDouble::onCreateSession, 0),
        SD_BUS_METHOD("Start", "osa{sv}", "o", &PortalDouble::onStart, 0),
        SD_BUS_PROPERTY("version", "u", getVersion, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_VTABLE_END,
    };
    static const sd_bus_vtable sessionVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Close", "", "", &PortalDouble::onSessionClose, 0),
        SD_BUS_VTABLE_END,
    };
    static const sd_bus_vtable requestVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Close", "", "", &PortalDouble::onRequestClose, 0),
        SD_BUS_VTABLE_END,
    };
    // Asking for the slots makes them this object's to release; the destructor or the failure path
    // below does so.
    sd_bus_slot *location = nullptr;
    sd_bus_slot *session = nullptr;
    sd_bus_slot *request = nullptr;
    int r = servesLocation ? sd_bus_add_object_vtable(bus, &location, PortalPath, LocationInterface,
                                                      locationVtable, this)
                           : 0;
    // A fallback serves every path below its prefix, so sessions and requests need no object of
    // their own: the handler sees in the call which path was meant.
    if (r >= 0)
        r = sd_bus_add_fallback_vtable(bus, &session, "/org/freedesktop/portal/desktop/session",
                                       "org.freedesktop.portal.Session", sessionVtable, nullptr,
                                       this);
    if (r >= 0)
        r = sd_bus_add_fallback_vtable(bus, &request, "/org/freedesktop/portal/desktop/request",
                                       "org.freedesktop.portal.Request", requestVtable, nullptr,
                                       this);
    // The name comes last, so that a client that sees it owned finds the objects already there.
    // With flags 0 the request neither queues nor replaces, so it fails while another connection
    // owns the name.
    if (r >= 0)
        r = sd_bus_request_name(bus, PortalName, 0);
    m_slots = {location, session, request};
    if (r < 0) {
        for (sd_bus_slot *slot : m_slots)
            sd_bus_slot_unref(slot);
        m_slots.clear();
        sd_bus_flush_close_unref(bus);
        return;
    }
    // Set only on full success, which is what isServing() reports, and before the thread starts,
    // because serve() uses it at once.
    m_bus = bus;
    m_thread = std::thread([this] { serve(); });
}

PortalDouble::~PortalDouble()
{
    // The thread must have ended before the slots and the bus are released, since it may be inside
    // sd_bus_process. After a failed constructor there is no thread, no slot and a null bus, which
    // the calls below accept.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    for (sd_bus_slot *slot : m_slots)
        sd_bus_slot_unref(slot);
    sd_bus_flush_close_unref(m_bus);
}

void PortalDouble::serve()
{
    while (!m_stop) {
        std::vector<VarDict> queued;
        std::string client;
        std::string session;
        {
            // The queue is emptied by a swap and sent after the lock is released, so the test's
            // thread is never held up by bus traffic. Each queued location thus goes out once.
            const std::lock_guard<std::mutex> guard(m_lock);
            queued.swap(m_queued);
            client = m_lastClient;
            session = m_lastSession;
        }
        for (const VarDict &location : queued)
            emitLocation(client, session, location);
        int r = 0;
        // Runs until nothing is pending (0). The handlers run inside this call and take m_lock
        // themselves, so it must not be held here.
        while ((r = sd_bus_process(m_bus, nullptr)) > 0) {
        }
        if (r < 0)
            return;
        // At most 10 ms, since neither m_stop nor a newly queued location wakes the wait: both are
        // noticed on the next round.
        sd_bus_wait(m_bus, uint64_t{10} * 1000); // us
    }
}

void PortalDouble::setLocationsAfterStart(std::vector<VarDict> locations)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_afterStart = std::move(locations);
}

void PortalDouble::sendLocation(VarDict location)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_queued.push_back(std::move(location));
}

void PortalDouble::emitLocation(const std::string &destination, const std::string &session,
                                const VarDict &location)
{
    // Nothing was started yet, so there is no session to name: a location queued before the first
    // Start is dropped, not kept.
    if (session.empty())
        return;
    sd_bus_message *signal = nullptr;
    int r =
        sd_bus_message_new_signal(m_bus, &signal, PortalPath, LocationInterface, "LocationUpdated");
    if (r >= 0)
        r = sd_bus_message_set_destination(signal, destination.c_str());
    if (r >= 0)
        r = sd_bus_message_append(signal, "o", session.c_str());
    if (r >= 0)
        r = sd_bus_message_open_container(signal, 'a', "{sv}");
    // The first failure leaves r negative and turns the remaining steps into no-ops, so a
    // half-built signal is released but not sent.
    for (const auto &[key, value] : location) {
        if (r >= 0)
            r = sd_bus_message_open_container(signal, 'e', "sv");
        if (r >= 0)
            r = sd_bus_message_append(signal, "s", key.c_str());
        if (r >= 0)
            r = appendValue(signal, value);
        if (r >= 0)
            r = sd_bus_message_close_container(signal);
    }
    if (r >= 0)
        r = sd_bus_message_close_container(signal);
    if (r >= 0)
        sd_bus_send(m_bus, signal, nullptr);
    sd_bus_message_unref(signal);
}

int PortalDouble::onCreateSession(sd_bus_message *call, void *userdata, sd_bus_error *)
{
    auto *self = static_cast<PortalDouble *>(userdata);
    std::map<std::string, std::string> options;
    const int r = readOptions(call, options);
    if (r < 0)
        return r;
    // Sender ":1.42" with token "abc" gives "/org/freedesktop/portal/desktop/session/1_42/abc".
    const std::string path = std::string(PortalPath) + "/session/" +
                             senderPart(sd_bus_message_get_sender(call)) + "/" +
                             options["session_handle_token"];
    {
        // Recorded before the reply goes out, so a test whose client has its session path also
        // finds the options here.
        const std::lock_guard<std::mutex> guard(self->m_lock);
        self->m_createOptions.push_back(options);
        self->m_sessions.insert(path);
    }
    return sd_bus_reply_method_return(call, "o", path.c_str());
}

int PortalDouble::onStart(sd_bus_message *call, void *userdata, sd_bus_error *)
{
    auto *self = static_cast<PortalDouble *>(userdata);
    const char *session = nullptr;
    const char *parent = nullptr;
    int r = sd_bus_message_read(call, "os", &session, &parent);
    std::map<std::string, std::string> options;
    if (r >= 0)
        r = readOptions(call, options);
    if (r < 0)
        return r;
    const char *sender = sd_bus_message_get_sender(call);
    const auto token = options.find("handle_token");
    // Built like the session's path, with "t0" as the last part if the caller gave no
    // handle_token.
    const std::string request = std::string(PortalPath) + "/request/" + senderPart(sender) + "/" +
                                (token != options.end() ? token->second : "t0");
    std::vector<VarDict> locations;
    {
        // The locations are copied here because emitLocation() below runs without the lock, while
        // the test may replace the originals. They stay in place for the next Start.
        const std::lock_guard<std::mutex> guard(self->m_lock);
        ++self->m_starts;
        self->m_lastSession = session;
        self->m_lastClient = sender ? sender : "";
        self->m_tokenMatched = token != options.end();
        locations = self->m_afterStart;
    }
    // The reply goes before the signals: it tells the caller the request path on which the
    // Response arrives.
    r = sd_bus_reply_method_return(call, "o", request.c_str());
    if (r < 0 || self->m_answer == Answer::Never)
        return r;
    // The enum's values are the response codes themselves: Allow is 0, Refuse 1 and Other 2. Never
    // has left above.
    emitResponse(self->m_bus, sender, request, static_cast<uint32_t>(self->m_answer));
    if (self->m_answer == Answer::Allow) {
        for (const VarDict &location : locations)
            self->emitLocation(sender, session, location);
    }
    return 1;
}

int PortalDouble::onSessionClose(sd_bus_message *call, void *userdata, sd_bus_error *)
{
    auto *self = static_cast<PortalDouble *>(userdata);
    {
        const std::lock_guard<std::mutex> guard(self->m_lock);
        ++self->m_sessionCloses;
        // The path of the call names the session. An unknown or already closed path still counts
        // as a close but removes nothing, so closing one session twice gives two closes and one
        // removal.
        self->m_sessions.erase(sd_bus_message_get_path(call));
    }
    return sd_bus_reply_method_return(call, "");
}

int PortalDouble::onRequestClose(sd_bus_message *call, void *userdata, sd_bus_error *)
{
    auto *self = static_cast<PortalDouble *>(userdata);
    {
        const std::lock_guard<std::mutex> guard(self->m_lock);
        ++self->m_requestCloses;
    }
    return sd_bus_reply_method_return(call, "");
}

std::vector<std::map<std::string, std::string>> PortalDouble::createSessionOptions() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    // Returned as a copy, because the serving thread may append to the original as soon as the
    // lock is released.
    return m_createOptions;
}

int PortalDouble::starts() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_starts;
}

int PortalDouble::sessionCloses() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_sessionCloses;
}

int PortalDouble::requestCloses() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_requestCloses;
}

int PortalDouble::openSessions() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    // Counts distinct paths: the same sender reusing a token adds no second entry.
    return static_cast<int>(m_sessions.size());
}

std::string PortalDouble::lastStartedSession() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_lastSession;
}

bool PortalDouble::lastRequestMatchedToken() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_tokenMatched;
}
