#include "ScriptRunner.h"
#include <support/BusConnection.h>

#include <cstring>
#include <poll.h>
#include <sstream>

namespace gcscript {

namespace {
constexpr const char *service = "org.freedesktop.GeoClue2";
constexpr const char *properties = "org.freedesktop.DBus.Properties";
constexpr auto replyWait = std::chrono::seconds(10);
constexpr auto signalWait = std::chrono::seconds(20);
constexpr uint32_t agentAccuracyLevel = 8;

int agentMaxAccuracyLevel(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply,
                          void *, sd_bus_error *)
{
    return sd_bus_message_append(reply, "u", agentAccuracyLevel);
}

// Grants every application the level it asks for.
int agentAuthorizeApp(sd_bus_message *call, void *, sd_bus_error *)
{
    const char *desktopId = nullptr;
    uint32_t level = 0;
    const int r = sd_bus_message_read(call, "su", &desktopId, &level);
    return r < 0 ? r : sd_bus_reply_method_return(call, "bu", 1, level);
}

const sd_bus_vtable agentVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("MaxAccuracyLevel", "u", agentMaxAccuracyLevel, 0,
                    SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_METHOD("AuthorizeApp", "su", "bu", agentAuthorizeApp, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};
} // namespace

ScriptRunner::~ScriptRunner()
{
    for (auto &[name, connection] : m_connections) {
        sd_bus_slot_unref(connection->agent);
        sd_bus_slot_unref(connection->match);
        sd_bus_slot_unref(connection->filter);
        sd_bus_flush_close_unref(connection->bus);
    }
}

std::string ScriptRunner::expand(const std::string &word) const
{
    // Splitting at white space can never produce an empty word, so the script spells one as two
    // quotes.
    if (word == "\"\"")
        return {};
    const std::size_t dollar = word.find('$');
    if (dollar == std::string::npos)
        return word;
    // Everything after the '$' is the variable's name, so a word holds at most one variable, at
    // its end: "o:$client" becomes "o:" followed by the stored path. An unknown name expands to
    // nothing.
    const auto it = m_variables.find(word.substr(dollar + 1));
    return word.substr(0, dollar) + (it == m_variables.end() ? "" : it->second);
}

bool ScriptRunner::run(const std::vector<std::string> &lines, std::string &error)
{
    for (const std::string &line : lines) {
        std::istringstream stream(line);
        std::vector<std::string> words;
        // Words are expanded only when their line is reached, because a variable may have been set
        // by the step just before.
        for (std::string word; stream >> word;)
            words.push_back(expand(word));
        if (words.empty() || words[0][0] == '#')
            continue;
        // Blank lines and comments are not counted. The number goes up before the step runs, since
        // the lines logged during it carry that number.
        ++m_step;
        if (!step(words, error)) {
            error = "step " + std::to_string(m_step) + " (" + line + "): " + error;
            return false;
        }
    }
    return true;
}

bool ScriptRunner::step(const std::vector<std::string> &words, std::string &error)
{
    const std::string &verb = words[0];
    if (verb == "connect" && words.size() == 2)
        return connect(words[1], error);
    if (verb == "sleep" && words.size() == 2) {
        pump(Clock::now() + std::chrono::milliseconds(std::stoi(words[1])), [] { return false; });
        return true;
    }
    if (words.size() < 3 || !m_connections.count(words[1])) {
        error = "unknown step or connection";
        return false;
    }
    Connection &connection = *m_connections[words[1]];
    if (verb == "wait" && words.size() == 4) {
        const int count = std::stoi(words[3]);
        if (!pump(Clock::now() + signalWait,
                  [&] { return connection.signalCounts[words[2]] >= count; })) {
            error = "no " + words[3] + " " + words[2] + " in time";
            return false;
        }
        // What follows the signal belongs to this step too.
        pump(Clock::now() + std::chrono::milliseconds(m_settleMs), [] { return false; });
        return true;
    }
    if (verb == "agent" && (words.size() != 3 || !serveAgent(connection, error)))
        return false;
    if (!sendCall(words, error))
        return false;
    m_replied = false;
    if (!pump(Clock::now() + replyWait, [&] { return m_replied; })) {
        error = "no reply in time";
        return false;
    }
    pump(Clock::now() + std::chrono::milliseconds(m_settleMs), [] { return false; });
    return true;
}

bool ScriptRunner::connect(const std::string &name, std::string &error)
{
    auto connection = std::make_unique<Connection>();
    sd_bus *bus = nullptr;
    int r = zutest::openBusAt(m_address, &bus);
    connection->bus = bus;
    if (r >= 0)
        r = sd_bus_add_filter(bus, &connection->filter, onMessage, this);
    // Broadcast signals of the service; signals sent to us come anyway.
    if (r >= 0)
        r = sd_bus_add_match(bus, &connection->match,
                             "type='signal',sender='org.freedesktop.GeoClue2'", nullptr, nullptr);
    m_order.push_back(name);
    // Stored even after a failure, so that the destructor releases whatever was opened.
    m_connections[name] = std::move(connection);
    if (r < 0)
        error = std::string("cannot connect: ") + std::strerror(-r);
    return r >= 0;
}

bool ScriptRunner::serveAgent(Connection &connection, std::string &error)
{
    const int r = sd_bus_add_object_vtable(connection.bus, &connection.agent,
                                           "/org/freedesktop/GeoClue2/Agent",
                                           "org.freedesktop.GeoClue2.Agent", agentVtable, this);
    if (r < 0) {
        error = std::string("cannot serve the agent: ") + std::strerror(-r);
        return false;
    }
    return true;
}

bool ScriptRunner::appendArgument(sd_bus_message *message, const std::string &argument,
                                  std::string &error)
{
    // The text after the type letter and colon: "u:5" gives "5", and "s:" gives an empty string.
    const std::string value = argument.size() > 2 ? argument.substr(2) : "";
    // Stays in place for an unknown or missing type prefix, which then ends in the error below.
    int r = -EINVAL;
    switch (argument.size() > 1 && argument[1] == ':' ? argument[0] : '?') {
    case 's':
    case 'o':
        // For strings and paths sd-bus takes the character pointer itself; for the other types it
        // takes the address of the value.
        r = sd_bus_message_append_basic(message, argument[0], value.c_str());
        break;
    case 'u': {
        const uint32_t u = static_cast<uint32_t>(std::stoul(value));
        r = sd_bus_message_append_basic(message, 'u', &u);
        break;
    }
    case 'b': {
        const int b = value == "true";
        r = sd_bus_message_append_basic(message, 'b', &b);
        break;
    }
    default:
        break;
    }
    if (r < 0)
        error = "cannot append argument " + argument;
    return r >= 0;
}

std::string ScriptRunner::argumentText(const std::string &argument)
{
    return argument.rfind("o:", 0) == 0 ? "o:" + m_text.path(argument.substr(2)) : argument;
}

bool ScriptRunner::sendCall(const std::vector<std::string> &words, std::string &error)
{
    const std::string &verb = words[0];
    Connection &connection = *m_connections[words[1]];
    std::vector<std::string> args(words.begin() + 2, words.end());
    std::string variable;
    if (args.size() >= 2 && args[args.size() - 2] == "->") {
        variable = args.back();
        args.resize(args.size() - 2);
    }
    if (verb == "agent")
        args = {"/org/freedesktop/GeoClue2/Manager", "org.freedesktop.GeoClue2.Manager", "AddAgent",
                "s:" + args[0]};
    if (args.size() < (verb == "introspect" ? 1u : verb == "getall" ? 2u : 3u)) {
        error = "too few words";
        return false;
    }
    const bool viaProperties = verb == "get" || verb == "set" || verb == "getall";
    if (verb == "introspect") {
        args = {args[0], "org.freedesktop.DBus.Introspectable", "Introspect"};
        connection.introspecting.insert(m_step);
    }
    const char *member = verb == "get"      ? "Get"
                         : verb == "set"    ? "Set"
                         : verb == "getall" ? "GetAll"
                                            : args[2].c_str();
    sd_bus_message *call = nullptr;
    int r = sd_bus_message_new_method_call(connection.bus, &call, service, args[0].c_str(),
                                           viaProperties ? properties : args[1].c_str(), member);
    bool ok = r >= 0;
    std::string summary = member;
    if (ok && viaProperties) {
        ok = sd_bus_message_append_basic(call, 's', args[1].c_str()) >= 0;
        summary += " " + args[1];
        if (ok && verb != "getall") {
            ok = sd_bus_message_append_basic(call, 's', args[2].c_str()) >= 0;
            summary += " " + args[2];
        }
        if (ok && verb == "set" && args.size() == 4) {
            const char type[2] = {args[3][0], '\0'};
            ok = sd_bus_message_open_container(call, 'v', type) >= 0 &&
                 appendArgument(call, args[3], error) && sd_bus_message_close_container(call) >= 0;
            summary += " " + argumentText(args[3]);
        }
    } else {
        for (std::size_t i = 3; ok && i < args.size(); ++i) {
            ok = appendArgument(call, args[i], error);
            summary += " " + argumentText(args[i]);
        }
    }
    uint64_t cookie = 0;
    if (ok)
        ok = sd_bus_send(connection.bus, call, &cookie) >= 0;
    sd_bus_message_unref(call);
    if (!ok) {
        error = error.empty() ? "cannot send the call" : error;
        return false;
    }
    connection.pending[cookie] = verb == "introspect" ? "<introspect>" : variable;
    connection.lines.push_back(std::to_string(m_step) + " > " + m_text.path(args[0]) + " " +
                               summary);
    return true;
}

// One callback serves all connections and finds the right one by its bus. It runs while pump()
// iterates over m_connections, so it must not add or remove entries. Returning 0 lets sd-bus go on
// processing the message.
int ScriptRunner::onMessage(sd_bus_message *message, void *userdata, sd_bus_error *)
{
    auto *runner = static_cast<ScriptRunner *>(userdata);
    sd_bus *bus = sd_bus_message_get_bus(message);
    for (auto &[name, connection] : runner->m_connections) {
        if (connection->bus == bus)
            runner->received(*connection, message);
    }
    return 0;
}

void ScriptRunner::received(Connection &connection, sd_bus_message *message)
{
    const char *sender = sd_bus_message_get_sender(message);
    if (sender && std::strcmp(sender, "org.freedesktop.DBus") == 0)
        return; // NameAcquired and the like
    const std::string at = std::to_string(m_step) + " < ";
    uint64_t cookie = 0;
    if (sd_bus_message_get_reply_cookie(message, &cookie) >= 0 &&
        connection.pending.count(cookie)) {
        const std::string variable = connection.pending[cookie];
        connection.pending.erase(cookie);
        m_replied = true;
        if (sd_bus_message_is_method_error(message, nullptr)) {
            connection.lines.push_back(at + "error " + sd_bus_message_get_error(message)->name);
            return;
        }
        if (variable == "<introspect>") {
            const char *xml = nullptr;
            sd_bus_message_read_basic(message, 's', &xml);
            connection.lines.push_back(at + "reply " + MessageText::interfaces(xml ? xml : ""));
            return;
        }
        if (!variable.empty()) {
            char type = 0;
            const char *contents = nullptr;
            sd_bus_message_peek_type(message, &type, &contents);
            const char *path = nullptr;
            if (type == 'v' && sd_bus_message_enter_container(message, 'v', "o") > 0) {
                sd_bus_message_read_basic(message, 'o', &path);
                sd_bus_message_exit_container(message);
            } else if (type == 'o') {
                sd_bus_message_read_basic(message, 'o', &path);
            }
            if (path)
                m_variables[variable] = path;
            sd_bus_message_rewind(message, 1);
        }
        connection.lines.push_back(at + "reply " + m_text.body(message));
        return;
    }
    if (sd_bus_message_is_method_call(message, nullptr, nullptr)) {
        // A call of the service to our agent; its handler reads it next.
        const char *interface = sd_bus_message_get_interface(message);
        connection.lines.push_back(at + "called " + m_text.path(sd_bus_message_get_path(message)) +
                                   " " + (interface ? interface : "") + " " +
                                   sd_bus_message_get_member(message) + " " + m_text.body(message));
        sd_bus_message_rewind(message, 1);
        return;
    }
    if (sd_bus_message_is_signal(message, nullptr, nullptr)) {
        const char *member = sd_bus_message_get_member(message);
        connection.signalCounts[member]++;
        connection.lines.push_back(at + "signal " + m_text.path(sd_bus_message_get_path(message)) +
                                   " " + member + " " + m_text.body(message));
    }
}

template <typename Done> bool ScriptRunner::pump(Clock::time_point until, Done &&done)
{
    while (true) {
        bool worked = true;
        while (worked) {
            worked = false;
            // sd_bus_process() stands left of the ||, so each connection gets its turn even when
            // an earlier one had work. The outer loop repeats until a full round finds nothing to
            // do.
            for (auto &[name, connection] : m_connections)
                worked = sd_bus_process(connection->bus, nullptr) > 0 || worked;
        }
        // Tested before the deadline, so a condition met by the last messages still counts as
        // success.
        if (done())
            return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0)
            return false;
        std::vector<pollfd> fds;
        for (auto &[name, connection] : m_connections)
            fds.push_back({sd_bus_get_fd(connection->bus),
                           static_cast<short>(sd_bus_get_events(connection->bus)), 0});
        // Sleeps until a bus has activity, but for at most 50 ms: with 3000 ms left it still wakes
        // after 50 to process the buses and check the condition again.
        poll(fds.data(), fds.size(), static_cast<int>(std::min<long>(left.count(), 50)));
    }
}

std::string ScriptRunner::transcript() const
{
    std::string text;
    // Follows the order in which connections were made; iterating over the map would sort them by
    // name.
    for (const std::string &name : m_order) {
        text += "== connection " + name + "\n";
        for (const std::string &line : m_connections.at(name)->lines)
            text += line + "\n";
    }
    return text;
}

} // namespace gcscript
