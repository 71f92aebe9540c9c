/*
 * Keeps a process-wide table of marshalling operators by type id and works out a type's bus
 * signature from what its operator writes. A lookup copies the entry under the mutex, and the
 * operator runs after the lock is released, so it may call back in here. typeToSignature tries the
 * built-in types first, then a remembered signature, and otherwise marshals a default value and
 * stores the result. Registration has to come before use: an unknown id gives false or an empty
 * signature.
 */
#include "ZDBusArgumentData.h"

#include <zu/dbus/ZDBusMetaType.h>

#include <map>
#include <mutex>
#include <optional>

namespace {

struct Operators
{
    ZDBusMetaType::MarshallFunction marshall = nullptr;
    ZDBusMetaType::DemarshallFunction demarshall = nullptr;
    std::optional<std::string> signature; // found on first need
};

struct Registry
{
    std::mutex mutex;
    std::map<int, Operators> types;
};

Registry &registry()
{
    // Built on first use, so types can be registered from static initialisers whatever their
    // order.
    static Registry instance;
    return instance;
}

std::optional<Operators> find(int typeId)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.types.find(typeId);
    if (it == r.types.end())
        return std::nullopt;
    // Returned as a copy, because the entry may be changed by another thread once the lock is
    // gone.
    return it->second;
}

// The signature a registered type writes: a default value marshalled once. Only
// one complete type counts as a bus form.
std::string signatureOf(int typeId, ZDBusMetaType::MarshallFunction marshall)
{
    void *value = ZMetaType::create(typeId);
    if (!value)
        return {};
    ZDBusArgument argument;
    marshall(argument, value);
    ZMetaType::destroy(typeId, value);
    std::string signature = argument.signature();
    // An operator that writes an int and then a string leaves two values, not one type, so it gets
    // no signature; a container left open is refused as well.
    if (argument.hasError() || signature.empty() || argument.data().values.size() != 1 ||
        !argument.data().openContainers.empty())
        return {};
    return signature;
}

} // namespace

void ZDBusMetaType::registerMarshallOperators(int typeId, MarshallFunction marshall,
                                              DemarshallFunction demarshall)
{
    if (typeId == ZMetaType::UnknownType || !marshall || !demarshall)
        return;
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    r.types.try_emplace(typeId, Operators{marshall, demarshall, std::nullopt});
}

bool ZDBusMetaType::marshall(ZDBusArgument &argument, int typeId, const void *value)
{
    const std::optional<Operators> ops = find(typeId);
    if (!ops || !value)
        return false;
    ops->marshall(argument, value);
    return !argument.hasError();
}

bool ZDBusMetaType::demarshall(const ZDBusArgument &argument, int typeId, void *value)
{
    const std::optional<Operators> ops = find(typeId);
    if (!ops || !value)
        return false;
    ops->demarshall(argument, value);
    return !argument.hasError();
}

const char *ZDBusMetaType::basicSignature(int typeId)
{
    switch (typeId) {
    case ZMetaType::Bool:
        return "b";
    case ZMetaType::Int:
        return "i";
    case ZMetaType::UInt:
        return "u";
    case ZMetaType::LongLong:
        return "x";
    case ZMetaType::ULongLong:
        return "t";
    case ZMetaType::Double:
        return "d";
    case ZMetaType::String:
        return "s";
    default:
        return typeId == ZMetaTypeId<ZDBusObjectPath>::id() ? "o" : nullptr;
    }
}

std::string ZDBusMetaType::typeToSignature(int typeId)
{
    if (const char *basic = basicSignature(typeId))
        return basic;
    const std::optional<Operators> ops = find(typeId);
    if (!ops)
        return {};
    if (ops->signature)
        return *ops->signature;
    // Marshalled outside the lock: the operator may itself ask for signatures.
    std::string signature = signatureOf(typeId, ops->marshall);
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    // An empty signature is stored too, so a type without a bus form is not tried again. Two
    // threads may both get here for the same type; the later one overwrites the signature.
    r.types[typeId].signature = signature;
    return signature;
}
