/*
 * Turns rule text into per-category level switches and passes finished messages to one replaceable
 * handler. Rules from the program and from ZU_LOGGING_RULES sit in a process-wide registry beside
 * the list of live categories. A change to either set recomputes the four flags of every listed
 * category, so a level test is one atomic load and takes no lock. The registry's mutex guards the
 * list and the rules; a second mutex guards the handler slot. Messages are not filtered here:
 * zMessageOutput delivers whatever it is given.
 */
#include <zu/core/ZLoggingCategory.h>

#include <zu/core/ZEnvironment.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// One bit per switch, so a rule without a level can set or clear all four at once. Fatal has no
// bit: isEnabled and setEnabled treat it as critical.
enum LevelBit : unsigned
{
    DebugBit = 1,
    InfoBit = 2,
    WarningBit = 4,
    CriticalBit = 8,
    AllLevels = DebugBit | InfoBit | WarningBit | CriticalBit,
};

// One parsed "category.level=value" rule.
struct FilterRule
{
    enum Match
    {
        Exact,
        Prefix,
        Suffix,
        Contains,
        Everything
    } match = Exact;
    std::string pattern;
    unsigned levels = AllLevels;
    bool enabled = false;

    bool matches(std::string_view name) const
    {
        switch (match) {
        case Exact:
            return name == pattern;
        case Prefix:
            return name.starts_with(pattern);
        case Suffix:
            return name.ends_with(pattern);
        case Contains:
            return name.find(pattern) != std::string_view::npos;
        case Everything:
            return true;
        }
        return false;
    }
};

std::string_view trimmed(std::string_view text)
{
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Returns false when the line is to be ignored; rule may be half filled then. For
// "zu.core.*.debug=true" the value sets enabled, ".debug" gives DebugBit, and the remaining
// "zu.core.*" becomes a Prefix match on "zu.core.", which fits "zu.core.object" but not "zu.core".
bool parseRule(std::string_view line, FilterRule &rule)
{
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return false;
    std::string_view key = trimmed(line.substr(0, equals));
    const std::string_view value = trimmed(line.substr(equals + 1));
    if (value == "true")
        rule.enabled = true;
    else if (value == "false")
        rule.enabled = false;
    else
        return false;

    static constexpr std::pair<std::string_view, unsigned> levelSuffixes[] = {
        {".debug", DebugBit},
        {".info", InfoBit},
        {".warning", WarningBit},
        {".critical", CriticalBit},
    };
    rule.levels = AllLevels;
    // Only one level is taken off the end of the key, so "app.info" means the info level of "app".
    // A key without such an ending covers all four levels.
    for (const auto &[suffix, bit] : levelSuffixes) {
        if (key.ends_with(suffix)) {
            rule.levels = bit;
            key.remove_suffix(suffix.size());
            break;
        }
    }
    if (key.empty())
        return false;

    const bool leadingStar = key.front() == '*';
    // The size test keeps a lone "*" from counting as both stars; removing a second one from the
    // already empty view would be undefined.
    const bool trailingStar = key.size() > 1 && key.back() == '*';
    if (leadingStar)
        key.remove_prefix(1);
    if (trailingStar)
        key.remove_suffix(1);
    if (key.find('*') != std::string_view::npos)
        return false; // a wildcard in the middle is not a pattern we understand
    rule.pattern = std::string(key);
    if (leadingStar && trailingStar)
        rule.match = key.empty() ? FilterRule::Everything : FilterRule::Contains;
    else if (leadingStar)
        rule.match = key.empty() ? FilterRule::Everything : FilterRule::Suffix;
    else if (trailingStar)
        rule.match = FilterRule::Prefix;
    else
        rule.match = FilterRule::Exact;
    return true;
}

// Keeps the rules in text order, since enabledLevels lets later ones win. Lines that parseRule
// rejects, empty ones included, are skipped without a message.
std::vector<FilterRule> parseRules(std::string_view text)
{
    std::vector<FilterRule> rules;
    while (!text.empty()) {
        const std::size_t end = text.find_first_of(";\n");
        const std::string_view line = text.substr(0, end);
        FilterRule rule;
        if (parseRule(line, rule))
            rules.push_back(std::move(rule));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return rules;
}

// Every live category and the rules in force. Categories add themselves in their
// constructor, so this registry is complete before any of them and outlives them.
class CategoryRegistry
{
public:
    static CategoryRegistry &instance()
    {
        static CategoryRegistry registry;
        return registry;
    }

    std::mutex mutex;
    std::vector<ZLoggingCategory *> categories;
    std::vector<FilterRule> programRules;
    std::vector<FilterRule> environmentRules;

    // Takes no lock itself: reloadEnvironmentRules already holds the mutex, and the constructor
    // runs before anyone can reach the registry. The rules own copies of their patterns, so the
    // temporary string may go.
    void readEnvironment()
    {
        environmentRules = parseRules(zEnvironmentVariable("ZU_LOGGING_RULES").toStdString());
    }

    // The caller holds the mutex, as the rule lists are read here. Each matching rule sets or
    // clears its bits in turn: for "zu.core.object", the rules "*=false;zu.core.*.debug=true" take
    // levels from 14 to 0 and then to 1, which leaves only debug on.
    unsigned enabledLevels(std::string_view name) const
    {
        unsigned levels = InfoBit | WarningBit | CriticalBit;
        const auto apply = [&](const std::vector<FilterRule> &rules) {
            for (const FilterRule &rule : rules) {
                if (!rule.matches(name))
                    continue;
                levels = rule.enabled ? (levels | rule.levels) : (levels & ~rule.levels);
            }
        };
        apply(programRules);     // the program's defaults first,
        apply(environmentRules); // the user's wishes last
        return levels;
    }

private:
    CategoryRegistry() { readEnvironment(); }
};

const char *levelName(ZtMsgType type)
{
    switch (type) {
    case ZtDebugMsg:
        return "debug";
    case ZtInfoMsg:
        return "info";
    case ZtWarningMsg:
        return "warning";
    case ZtCriticalMsg:
        return "critical";
    case ZtFatalMsg:
        return "fatal";
    }
    return "debug";
}

void defaultMessageHandler(ZtMsgType type, const char *category, const std::string &message)
{
    std::string line;
    line.reserve(message.size() + 64);
    line += '[';
    line += levelName(type);
    line += "] ";
    line += category ? category : "default";
    line += ": ";
    line += message;
    line += '\n';
    // One write per line, so that lines from several threads do not interleave.
    std::size_t written = 0;
    // A write may take only part of the line, so the loop goes on from the first unwritten byte.
    // An interrupted call is repeated; on any other failure the rest of the line is dropped.
    while (written < line.size()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        written += static_cast<std::size_t>(n);
    }
}

struct HandlerSlot
{
    std::mutex mutex;
    std::shared_ptr<const ZMessageHandler> handler; // null: the default handler
};

HandlerSlot &handlerSlot()
{
    static HandlerSlot slot;
    return slot;
}

} // namespace

ZLoggingCategory::ZLoggingCategory(const char *name) : m_name(name ? name : "default")
{
    CategoryRegistry &registry = CategoryRegistry::instance();
    // Joining the list and applying the rules under one lock means that a concurrent
    // setFilterRules either finds this category in the list or has already stored the rules
    // applied here.
    std::lock_guard lock(registry.mutex);
    registry.categories.push_back(this);
    applyRules();
}

ZLoggingCategory::~ZLoggingCategory()
{
    CategoryRegistry &registry = CategoryRegistry::instance();
    std::lock_guard lock(registry.mutex);
    std::erase(registry.categories, this);
}

bool ZLoggingCategory::isEnabled(ZtMsgType type) const
{
    switch (type) {
    case ZtDebugMsg:
        return isDebugEnabled();
    case ZtInfoMsg:
        return isInfoEnabled();
    case ZtWarningMsg:
        return isWarningEnabled();
    case ZtCriticalMsg:
    case ZtFatalMsg:
        return isCriticalEnabled();
    }
    return false;
}

// Lasts only until setFilterRules or reloadEnvironmentRules next runs, as both recompute all four
// flags from the rules. Relaxed stores are enough because the flags publish no other data.
void ZLoggingCategory::setEnabled(ZtMsgType type, bool enabled)
{
    switch (type) {
    case ZtDebugMsg:
        m_debug.store(enabled, std::memory_order_relaxed);
        break;
    case ZtInfoMsg:
        m_info.store(enabled, std::memory_order_relaxed);
        break;
    case ZtWarningMsg:
        m_warning.store(enabled, std::memory_order_relaxed);
        break;
    case ZtCriticalMsg:
    case ZtFatalMsg:
        m_critical.store(enabled, std::memory_order_relaxed);
        break;
    }
}

// Called with the registry's mutex held.
void ZLoggingCategory::applyRules()
{
    const unsigned levels = CategoryRegistry::instance().enabledLevels(m_name);
    m_debug.store((levels & DebugBit) != 0, std::memory_order_relaxed);
    m_info.store((levels & InfoBit) != 0, std::memory_order_relaxed);
    m_warning.store((levels & WarningBit) != 0, std::memory_order_relaxed);
    m_critical.store((levels & CriticalBit) != 0, std::memory_order_relaxed);
}

// Replaces the earlier program rules instead of adding to them. The environment rules stay as they
// are and are still applied last.
void ZLoggingCategory::setFilterRules(const ZString &rules)
{
    CategoryRegistry &registry = CategoryRegistry::instance();
    std::lock_guard lock(registry.mutex);
    registry.programRules = parseRules(rules.toStdString());
    for (ZLoggingCategory *category : registry.categories)
        category->applyRules();
}

void ZLoggingCategory::reloadEnvironmentRules()
{
    CategoryRegistry &registry = CategoryRegistry::instance();
    std::lock_guard lock(registry.mutex);
    registry.readEnvironment();
    for (ZLoggingCategory *category : registry.categories)
        category->applyRules();
}

// Returns a copy, since another thread may still be running the old handler through its own
// reference from zMessageOutput; that call can go on after this function has returned.
ZMessageHandler zInstallMessageHandler(ZMessageHandler handler)
{
    HandlerSlot &slot = handlerSlot();
    auto replacement =
        handler ? std::make_shared<const ZMessageHandler>(std::move(handler)) : nullptr;
    std::lock_guard lock(slot.mutex);
    std::shared_ptr<const ZMessageHandler> previous = std::exchange(slot.handler, replacement);
    return previous ? *previous : ZMessageHandler();
}

void zMessageOutput(ZtMsgType type, const char *category, const std::string &message)
{
    HandlerSlot &slot = handlerSlot();
    std::shared_ptr<const ZMessageHandler> handler;
    {
        std::lock_guard lock(slot.mutex);
        handler = slot.handler;
    }
    // Called outside the lock, so that a handler may itself log or swap handlers.
    if (handler)
        (*handler)(type, category, message);
    else
        defaultMessageHandler(type, category, message);
}

void zDefaultMessageHandler(ZtMsgType type, const char *category, const std::string &message)
{
    defaultMessageHandler(type, category, message);
}
