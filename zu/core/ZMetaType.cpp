#include <zu/core/ZMetaType.h>

#include <zu/core/ZString.h>

#include <array>
#include <atomic>
#include <cctype>
#include <deque>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace {

struct TypeEntry
{
    int id = 0;
    std::string name;
    ZMetaType::Destructor destructor = nullptr;
    ZMetaType::Constructor constructor = nullptr;
};

template <class T> void destroyValue(void *value)
{
    delete static_cast<T *>(value);
}

template <class T> void *constructValue(const void *copy)
{
    return copy ? new T(*static_cast<const T *>(copy)) : new T();
}

// Entries are never removed or moved (a deque keeps references on push_back), so
// a name handed out by typeName stays valid for the life of the process.
class TypeRegistry
{
public:
    // Never destroyed: a variant in a static object made before the registry
    // (a table of test cases, a cache) is destroyed after it at exit, and must
    // still find its type's destructor.
    static TypeRegistry &instance()
    {
        static auto *const registry = new TypeRegistry;
        return *registry;
    }

    int registerType(const std::string &name, ZMetaType::Destructor destructor,
                     ZMetaType::Constructor constructor)
    {
        std::lock_guard lock(m_mutex);
        if (const auto found = m_byName.find(name); found != m_byName.end())
            return found->second->id;
        if (name.empty() || !destructor || !constructor)
            return ZMetaType::UnknownType;
        return addLocked(m_nextUserId++, name, destructor, constructor);
    }

    int idOf(const std::string &name)
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_byName.find(name);
        return found == m_byName.end() ? ZMetaType::UnknownType : found->second->id;
    }

    // The entry of `id`, or null. Callers run its operations without the
    // lock (a constructor may itself touch the registry). Every variant that
    // is made or destroyed looks here, so the built-in ids and the first user
    // types are found without the lock: an entry never changes once added,
    // and its slot is published only after it is complete.
    const TypeEntry *lookup(int id)
    {
        if (const std::atomic<const TypeEntry *> *slot = fastSlot(id))
            return slot->load(std::memory_order_acquire);
        std::lock_guard lock(m_mutex);
        const auto found = m_byId.find(id);
        return found == m_byId.end() ? nullptr : found->second;
    }

    const char *nameOf(int id)
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_byId.find(id);
        return found == m_byId.end() ? nullptr : found->second->name.c_str();
    }

private:
    TypeRegistry()
    {
        addBuiltin<bool>(ZMetaType::Bool, "bool");
        addBuiltin<int32_t>(ZMetaType::Int, "int");
        addBuiltin<uint32_t>(ZMetaType::UInt, "uint");
        addBuiltin<int64_t>(ZMetaType::LongLong, "int64");
        addBuiltin<uint64_t>(ZMetaType::ULongLong, "uint64");
        addBuiltin<double>(ZMetaType::Double, "double");
        addBuiltin<ZString>(ZMetaType::String, "ZString");
    }

    template <class T> void addBuiltin(int id, const char *name)
    {
        addLocked(id, name, &destroyValue<T>, &constructValue<T>);
    }

    int addLocked(int id, const std::string &name, ZMetaType::Destructor destructor,
                  ZMetaType::Constructor constructor)
    {
        m_entries.push_back(TypeEntry{id, name, destructor, constructor});
        TypeEntry &entry = m_entries.back();
        m_byName.emplace(entry.name, &entry);
        m_byId.emplace(id, &entry);
        if (std::atomic<const TypeEntry *> *slot = fastSlot(id))
            slot->store(&entry, std::memory_order_release);
        return id;
    }

    // The slot of an id found without the lock; null for the others.
    static constexpr int BuiltinSlots = 16;
    static constexpr int UserSlots = 256;
    std::atomic<const TypeEntry *> *fastSlot(int id)
    {
        if (id >= 0 && id < BuiltinSlots)
            return &m_builtinSlots[static_cast<std::size_t>(id)];
        if (id >= ZMetaType::User && id < ZMetaType::User + UserSlots)
            return &m_userSlots[static_cast<std::size_t>(id - ZMetaType::User)];
        return nullptr;
    }

    std::array<std::atomic<const TypeEntry *>, BuiltinSlots> m_builtinSlots{};
    std::array<std::atomic<const TypeEntry *>, UserSlots> m_userSlots{};
    std::mutex m_mutex;
    std::deque<TypeEntry> m_entries;
    std::unordered_map<std::string, TypeEntry *> m_byName;
    std::unordered_map<int, TypeEntry *> m_byId;
    int m_nextUserId = ZMetaType::User;
};

bool isIdentifierChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool isSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Collapses white space: none at the ends or next to punctuation, one space
// between two words ("unsigned   int" -> "unsigned int", "a < b >" -> "a<b>").
std::string collapsedWhitespace(std::string_view in)
{
    std::string out;
    bool pendingSpace = false;
    for (const char c : in) {
        if (isSpace(c)) {
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace && isIdentifierChar(c) && isIdentifierChar(out.back()))
            out.push_back(' ');
        pendingSpace = false;
        out.push_back(c);
    }
    return out;
}

std::string canonicalSpelling(const std::string &name)
{
    static const std::unordered_map<std::string_view, std::string_view> aliases = {
        {"unsigned int", "uint"},
        {"unsigned", "uint"},
        {"uint32_t", "uint"},
        {"std::uint32_t", "uint"},
        {"zuint32", "uint"},
        {"quint32", "uint"},
        {"signed int", "int"},
        {"signed", "int"},
        {"int32_t", "int"},
        {"std::int32_t", "int"},
        {"zint32", "int"},
        {"qint32", "int"},
        {"long long", "int64"},
        {"long long int", "int64"},
        {"signed long long", "int64"},
        {"signed long long int", "int64"},
        {"int64_t", "int64"},
        {"std::int64_t", "int64"},
        {"zint64", "int64"},
        {"qint64", "int64"},
        {"qlonglong", "int64"},
        {"unsigned long long", "uint64"},
        {"unsigned long long int", "uint64"},
        {"uint64_t", "uint64"},
        {"std::uint64_t", "uint64"},
        {"zuint64", "uint64"},
        {"quint64", "uint64"},
        {"qulonglong", "uint64"},
    };
    const auto found = aliases.find(name);
    return found == aliases.end() ? name : std::string(found->second);
}

} // namespace

int ZMetaType::registerNormalizedType(const std::string &normalizedName, Destructor destructor,
                                      Constructor constructor)
{
    return TypeRegistry::instance().registerType(normalizedName, destructor, constructor);
}

std::string ZMetaType::normalizedType(const char *name)
{
    if (!name)
        return {};
    std::string result = collapsedWhitespace(name);
    // A reference to a constant names the same value type as the type itself.
    if (!result.empty() && result.back() == '&') {
        result.pop_back();
        if (!result.empty() && result.back() == '&') // an rvalue reference
            result.pop_back();
        result = collapsedWhitespace(result);
    }
    constexpr std::string_view constPrefix = "const";
    if (result.starts_with(constPrefix) &&
        (result.size() == constPrefix.size() || !isIdentifierChar(result[constPrefix.size()])))
        result = collapsedWhitespace(std::string_view(result).substr(constPrefix.size()));
    return canonicalSpelling(result);
}

int ZMetaType::type(const char *name)
{
    return TypeRegistry::instance().idOf(normalizedType(name));
}

const char *ZMetaType::typeName(int id)
{
    return TypeRegistry::instance().nameOf(id);
}

bool ZMetaType::isRegistered(int id)
{
    return typeName(id) != nullptr;
}

void *ZMetaType::create(int id, const void *copy)
{
    const TypeEntry *entry = TypeRegistry::instance().lookup(id);
    return entry ? entry->constructor(copy) : nullptr;
}

void ZMetaType::destroy(int id, void *value)
{
    if (!value)
        return;
    if (const TypeEntry *entry = TypeRegistry::instance().lookup(id))
        entry->destructor(value);
}
