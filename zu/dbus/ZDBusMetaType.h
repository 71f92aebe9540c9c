#pragma once

/// \file
/// Registers a user type's bus marshalling (registerMarshallOperators) next to
/// its type id. Registration is thread-safe and lasts for the process.

#include <zu/core/ZExport.h>
#include <zu/dbus/ZDBusArgument.h>

#include <string>

/// Marshalling of registered value types on the bus: a structure of an
/// application's own (a `(tt)` time stamp, say) is registered once with
/// zDBusRegisterMetaType and is then sent and received like a built-in.
class ZU_DBUS_EXPORT ZDBusMetaType
{
public:
    /// Writes a value of the type into an argument.
    using MarshallFunction = void (*)(ZDBusArgument &, const void *);
    /// Reads a value of the type from an argument.
    using DemarshallFunction = void (*)(const ZDBusArgument &, void *);

    /// Registering again for the same id replaces nothing and is harmless.
    static void registerMarshallOperators(int typeId, MarshallFunction marshall,
                                          DemarshallFunction demarshall);

    /// Writes `value` of type `typeId` into `argument`; false when the type has no
    /// bus form.
    static bool marshall(ZDBusArgument &argument, int typeId, const void *value);
    /// Reads a value of type `typeId` from `argument` into `value`; false when the
    /// type has no bus form.
    static bool demarshall(const ZDBusArgument &argument, int typeId, void *value);
    /// "b", "u", "d", "s", "o", ... for built-ins; for registered types the signature
    /// their marshall operator writes. Empty when the type has no bus form.
    static std::string typeToSignature(int typeId);
    /// The one-letter signature of a built-in type or an object path; null otherwise.
    static const char *basicSignature(int typeId);
};

/// Registers T's `operator<<(ZDBusArgument &, const T &)` and
/// `operator>>(const ZDBusArgument &, T &)` with the bus binding; returns T's
/// id. T must be declared with Z_DECLARE_METATYPE. Thread-safe; calling it again
/// is harmless.
template <class T> int zDBusRegisterMetaType()
{
    const int id = ZMetaTypeId<T>::id();
    ZDBusMetaType::registerMarshallOperators(
        id, [](ZDBusArgument &a, const void *v) { a << *static_cast<const T *>(v); },
        [](const ZDBusArgument &a, void *v) { a >> *static_cast<T *>(v); });
    return id;
}
