#pragma once

/// \file
/// The type registry: ids for built-in and registered value types by name
/// (same name, same id) with their construct, copy and destroy operations.
/// Registration and look-up are thread-safe; ids are never reused.
#include <zu/core/ZExport.h>

#include <atomic>
#include <cstdint>
#include <string>

class ZString;

/// The process-wide registry of value types: one id per normalized name, for
/// ZVariant, queued calls and the bus binding. Built-in types have fixed ids;
/// registered types get ids from User upwards, never reused. Registration and
/// look-up are thread-safe.
class ZU_CORE_EXPORT ZMetaType
{
public:
    /// The fixed ids.
    enum Type : int
    {
        /// No type: an unregistered name or an invalid variant.
        UnknownType = 0,
        /// bool.
        Bool = 1,
        /// int32_t ("int").
        Int = 2,
        /// uint32_t ("uint").
        UInt = 3,
        /// int64_t ("int64").
        LongLong = 4,
        /// uint64_t ("uint64").
        ULongLong = 5,
        /// double.
        Double = 6,
        /// ZString.
        String = 10,
        /// The first id of a registered type.
        User = 1024,
    };

    /// Makes a new heap value: a copy of `copy`, or the default value when it is null.
    using Constructor = void *(*)(const void *copy);
    /// Destroys a value that the type's Constructor made.
    using Destructor = void (*)(void *value);

    /// Same name, same id: a name that is known already returns the id it was given,
    /// and the operations passed the second time are ignored. Thread-safe.
    static int registerNormalizedType(const std::string &normalizedName, Destructor destructor,
                                      Constructor constructor);

    /// "const ZString &" -> "ZString", "unsigned int" -> "uint", and so on.
    static std::string normalizedType(const char *name);

    static int type(const char *name);   ///< normalizes; UnknownType when not registered
    static const char *typeName(int id); ///< nullptr for an unknown id
    /// Whether `id` is a built-in or registered type.
    static bool isRegistered(int id);

    /// A new heap value of type `id` (a copy of `copy`, or the default value); the
    /// caller owns it and gives it back through destroy(). Null for an unknown id.
    static void *create(int id, const void *copy = nullptr);
    /// Destroys a value that create() made for the same id.
    static void destroy(int id, void *value);

    /// Registers T under `name` (normalized) with copy construction and deletion as
    /// its operations; returns its id. Usually reached through Z_DECLARE_METATYPE.
    template <class T> static int registerType(const char *name)
    {
        return registerNormalizedType(
            normalizedType(name), [](void *v) { delete static_cast<T *>(v); },
            [](const void *c) -> void * {
                return c ? new T(*static_cast<const T *>(c)) : new T();
            });
    }
};

/// Maps a C++ type to its registry id: `ZMetaTypeId<T>::id()`. The built-ins are
/// specialised here; other value types declare themselves with
/// Z_DECLARE_METATYPE next to their class.
template <class T> struct ZMetaTypeId;

/// Specialises ZMetaTypeId for a built-in type with a fixed id (the framework's
/// own use).
#define Z_DECLARE_BUILTIN_METATYPE(T, ID, NAME)                                                    \
    template <> struct ZMetaTypeId<T>                                                              \
    {                                                                                              \
        static constexpr const char *name = NAME;                                                  \
        static int id() { return ID; }                                                             \
    };

Z_DECLARE_BUILTIN_METATYPE(bool, ZMetaType::Bool, "bool")
Z_DECLARE_BUILTIN_METATYPE(int32_t, ZMetaType::Int, "int")
Z_DECLARE_BUILTIN_METATYPE(uint32_t, ZMetaType::UInt, "uint")
Z_DECLARE_BUILTIN_METATYPE(int64_t, ZMetaType::LongLong, "int64")
Z_DECLARE_BUILTIN_METATYPE(uint64_t, ZMetaType::ULongLong, "uint64")
Z_DECLARE_BUILTIN_METATYPE(double, ZMetaType::Double, "double")
Z_DECLARE_BUILTIN_METATYPE(ZString, ZMetaType::String, "ZString")

// Registers T under its own name on first use, then answers from a cached id.
/// Makes T known to the type registry under its own name, at file scope after
/// the class: the first ZMetaTypeId<T>::id() registers it, later ones answer from
/// a cached id. T must be copyable and default-constructible. Needed for a type
/// carried by a queued call, a ZVariant or a bus argument.
#define Z_DECLARE_METATYPE(T)                                                                      \
    template <> struct ZMetaTypeId<T>                                                              \
    {                                                                                              \
        static constexpr const char *name = #T;                                                    \
        static int id()                                                                            \
        {                                                                                          \
            static std::atomic<int> cached{0};                                                     \
            int value = cached.load(std::memory_order_acquire);                                    \
            if (value == 0) {                                                                      \
                value = ZMetaType::registerType<T>(#T);                                            \
                cached.store(value, std::memory_order_release);                                    \
            }                                                                                      \
            return value;                                                                          \
        }                                                                                          \
    };
