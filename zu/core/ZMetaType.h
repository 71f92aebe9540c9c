#pragma once

// The type registry: ids for built-in and registered value types by name
// (same name, same id) with their construct, copy and destroy operations.
// Registration and look-up are thread-safe; ids are never reused.
#include <zu/core/ZExport.h>

#include <atomic>
#include <cstdint>
#include <string>

class ZString;

// The process-wide registry of value types: one id per normalized name.
// Built-in types have fixed ids; user types get ids from User upwards.
class ZU_CORE_EXPORT ZMetaType
{
public:
    enum Type : int
    {
        UnknownType = 0,
        Bool = 1,
        Int = 2,
        UInt = 3,
        LongLong = 4,
        ULongLong = 5,
        Double = 6,
        String = 10, // ZString
        User = 1024,
    };

    // Makes a new heap value: a copy of `copy`, or the default value when it is null.
    using Constructor = void *(*)(const void *copy);
    using Destructor = void (*)(void *value);

    // Same name, same id: a name that is known already returns the id it was given,
    // and the operations passed the second time are ignored. Thread-safe.
    static int registerNormalizedType(const std::string &normalizedName, Destructor destructor,
                                      Constructor constructor);

    // "const ZString &" -> "ZString", "unsigned int" -> "uint", and so on.
    static std::string normalizedType(const char *name);

    static int type(const char *name);   // normalizes; UnknownType when not registered
    static const char *typeName(int id); // nullptr for an unknown id
    static bool isRegistered(int id);

    static void *create(int id, const void *copy = nullptr); // nullptr for an unknown id
    static void destroy(int id, void *value);

    template <class T> static int registerType(const char *name)
    {
        return registerNormalizedType(
            normalizedType(name), [](void *v) { delete static_cast<T *>(v); },
            [](const void *c) -> void * {
                return c ? new T(*static_cast<const T *>(c)) : new T();
            });
    }
};

// Maps a C++ type to its registry id. Built-ins are specialised here; other value
// types declare themselves with Z_DECLARE_METATYPE next to their class.
template <class T> struct ZMetaTypeId;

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
