/*
 * Looks up signals, methods and properties along a chain of class tables and calls members by
 * name. Each class stores only its own members; an absolute index is the number of members in its
 * super classes plus the local position. The lookups walk from the most derived class upwards and
 * return handles into these tables. invokeMethod matches name and argument types first, then
 * either calls at once with the caller's values or posts a call that carries copies.
 */
#include <zu/core/ZMetaObject.h>

#include <zu/core/ZDebug.h>
#include <zu/core/ZLoggingCategory.h>
#include <zu/core/ZMetaType.h>
#include <zu/core/ZObject.h>

#include <cstring>
#include <optional>
#include <string_view>

// The super class must be complete already, because its counts are taken here once and never
// refreshed. With three methods in the super class, the first method of this class gets index 3.
ZMetaObject::ZMetaObject(const char *className, const ZMetaObject *superClass,
                         std::vector<MethodData> methods, std::vector<PropertyData> properties)
    : m_className(className ? className : ""), m_super(superClass), m_methods(std::move(methods)),
      m_properties(std::move(properties)),
      m_methodOffset(superClass ? superClass->methodCount() : 0),
      m_propertyOffset(superClass ? superClass->propertyCount() : 0)
{
    for (MethodData &method : m_methods)
        method.typeIds.resize(method.types.size());
}

bool ZMetaObject::inherits(const ZMetaObject *other) const
{
    for (const ZMetaObject *mo = this; mo; mo = mo->m_super) {
        if (mo == other)
            return true;
    }
    return false;
}

int ZMetaObject::methodOffset() const
{
    return m_methodOffset;
}

int ZMetaObject::methodCount() const
{
    return methodOffset() + static_cast<int>(m_methods.size());
}

// Every class covers the range from its offset up to its offset plus its own size. With three
// methods in the base and two here, index 4 is local 1 of this class, while index 1 lies below
// offset 3 and is found in the base. A negative or too large index gives an invalid handle.
ZMetaMethod ZMetaObject::method(int index) const
{
    for (const ZMetaObject *mo = this; mo; mo = mo->m_super) {
        const int offset = mo->methodOffset();
        if (index >= offset && index < offset + static_cast<int>(mo->m_methods.size()))
            return ZMetaMethod(mo, index - offset);
    }
    return {};
}

int ZMetaObject::indexOfMethod(const char *name) const
{
    if (!name)
        return -1;
    const std::string_view wanted(name); // measured once, compared by length first
    for (const ZMetaObject *mo = this; mo; mo = mo->m_super) {
        for (std::size_t i = 0; i < mo->m_methods.size(); ++i) {
            if (mo->m_methods[i].name == wanted)
                return mo->methodOffset() + static_cast<int>(i);
        }
    }
    return -1;
}

int ZMetaObject::propertyOffset() const
{
    return m_propertyOffset;
}

int ZMetaObject::propertyCount() const
{
    return propertyOffset() + static_cast<int>(m_properties.size());
}

ZMetaProperty ZMetaObject::property(int index) const
{
    for (const ZMetaObject *mo = this; mo; mo = mo->m_super) {
        const int offset = mo->propertyOffset();
        if (index >= offset && index < offset + static_cast<int>(mo->m_properties.size()))
            return ZMetaProperty(mo, index - offset);
    }
    return {};
}

int ZMetaObject::indexOfProperty(const char *name) const
{
    if (!name)
        return -1;
    const std::string_view wanted(name); // measured once, compared by length first
    for (const ZMetaObject *mo = this; mo; mo = mo->m_super) {
        for (std::size_t i = 0; i < mo->m_properties.size(); ++i) {
            if (mo->m_properties[i].name == wanted)
                return mo->propertyOffset() + static_cast<int>(i);
        }
    }
    return -1;
}

// An unknown name becomes -1, which lies in no class's range, so property returns an invalid
// handle.
ZMetaProperty ZMetaObject::propertyByName(const char *name) const
{
    return property(indexOfProperty(name));
}

// Identifies the signal by its address inside sender. The sender must be an object of this class,
// because the stored signalOf functions cast it to the declaring class without a check.
ZMetaMethod ZMetaObject::methodForSignal(const ZObject *sender, const ZSignalBase *signal) const
{
    if (!sender || !signal)
        return {};
    for (const ZMetaObject *mo = this; mo; mo = mo->m_super) {
        for (std::size_t i = 0; i < mo->m_methods.size(); ++i) {
            const MethodData &data = mo->m_methods[i];
            if (data.kind == ZMetaMethod::Signal && data.signalOf &&
                data.signalOf(sender) == signal)
                return ZMetaMethod(mo, static_cast<int>(i));
        }
    }
    return {};
}

namespace {

const ZLoggingCategory &objectCategory()
{
    static const ZLoggingCategory category("zu.core.object");
    return category;
}

std::string signature(const char *member, const std::vector<std::string> &types)
{
    std::string text = std::string(member) + "(";
    for (std::size_t i = 0; i < types.size(); ++i)
        text += (i ? "," : "") + types[i];
    return text + ")";
}

// Count, order and spelling must all agree, with no conversions: an "int" argument does not match
// a "double" parameter. This is why both sides hold normalized names.
bool parametersMatch(const ZMetaObject::MethodData &data,
                     const std::vector<std::string> &argumentTypes)
{
    return data.types == argumentTypes;
}

// The normalized type names of `args`; nothing when one has no type or value.
std::optional<std::vector<std::string>>
argumentTypesOf(std::initializer_list<ZGenericArgument> args)
{
    std::vector<std::string> types;
    for (const ZGenericArgument &arg : args) {
        if (!arg.typeName || !arg.data)
            return std::nullopt;
        types.push_back(ZMetaType::normalizedType(arg.typeName));
    }
    return types;
}

// Passes pointers to the caller's own values, not copies, so a method that takes a non-const
// reference can change them. A return value of the method is discarded; true only says that the
// call was made.
bool invokeNow(ZObject *object, const ZMetaMethod &method,
               std::initializer_list<ZGenericArgument> args)
{
    std::vector<void *> pointers;
    for (const ZGenericArgument &arg : args)
        pointers.push_back(const_cast<void *>(arg.data));
    method.invokeDirect(object, pointers.data());
    return true;
}

// A copy of every argument made through the type registry, for a delivery
// after the caller's values are gone; nothing when a type is not registered.
std::optional<std::vector<ZVariant>> registryCopies(std::initializer_list<ZGenericArgument> args)
{
    std::vector<ZVariant> copies;
    for (const ZGenericArgument &arg : args) {
        const int typeId = ZMetaType::type(arg.typeName);
        if (typeId == ZMetaType::UnknownType) {
            zCWarning(objectCategory())
                << "invokeMethod: cannot queue an argument of unregistered type"
                << ZString(ZMetaType::normalizedType(arg.typeName));
            return std::nullopt;
        }
        ZVariant copy(typeId, arg.data);
        // One failed copy gives up the whole list, so a queued call is posted with all of its
        // arguments or not at all.
        if (!copy.isValid())
            return std::nullopt;
        copies.push_back(std::move(copy));
    }
    return copies;
}

// Delivered from the loop, and dropped if `object` is destroyed first.
bool invokeQueued(ZObject *object, const ZMetaMethod &method,
                  std::initializer_list<ZGenericArgument> args)
{
    std::optional<std::vector<ZVariant>> copies = registryCopies(args);
    if (!copies)
        return false;
    // The pointers are collected at delivery because the copies live in the lambda and may move
    // with it before then. The lambda is mutable so that the method gets writable values.
    zPostQueuedCall(object, [object, method, values = std::move(*copies)]() mutable {
        std::vector<void *> pointers;
        for (ZVariant &value : values)
            pointers.push_back(value.data());
        method.invokeDirect(object, pointers.data());
    });
    return true;
}

} // namespace

bool ZMetaObject::invokeMethod(ZObject *object, const char *member, Zu::ConnectionType type,
                               std::initializer_list<ZGenericArgument> args)
{
    if (!object || !member)
        return false;
    const std::optional<std::vector<std::string>> types = argumentTypesOf(args);
    if (!types)
        return false;
    const std::vector<std::string> &argumentTypes = *types;

    ZMetaMethod found;
    // A name match with other parameter types does not end the search, so overloads work, also
    // across classes. The inner break leaves only one table; the outer condition then stops the
    // walk, and the most derived match wins.
    for (const ZMetaObject *mo = object->metaObject(); mo && !found.isValid(); mo = mo->m_super) {
        for (std::size_t i = 0; i < mo->m_methods.size(); ++i) {
            const MethodData &data = mo->m_methods[i];
            if (data.name == member && parametersMatch(data, argumentTypes)) {
                found = ZMetaMethod(mo, static_cast<int>(i));
                break;
            }
        }
    }
    if (!found.isValid()) {
        zCWarning(objectCategory())
            << "invokeMethod: no such member" << ZString(object->metaObject()->className())
            << ZString(signature(member, argumentTypes));
        return false;
    }

    // Only QueuedConnection defers the call; any other type runs the member on the calling thread
    // before this returns. For a queued call, true means posted, not yet delivered.
    if (type != Zu::QueuedConnection)
        return invokeNow(object, found, args);
    return invokeQueued(object, found, args);
}
