#pragma once

// The class description of a ZObject class: name, super class, signals,
// methods and properties, built once on first use; and invokeMethod by name.
// Tables are static and read-only once built; any thread may read them.

#include <zu/core/ZCachedTypeId.h>
#include <zu/core/ZExport.h>
#include <zu/core/ZSignal.h>
#include <zu/core/ZVariant.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

class ZObject;
class ZMetaObject;

// An argument handed to invokeMethod by its type name, as Z_ARG(Type, value) makes it.
struct ZU_CORE_EXPORT ZGenericArgument
{
    ZGenericArgument() = default;
    ZGenericArgument(const char *name, const void *value) : typeName(name), data(value) {}
    const char *typeName = nullptr;
    const void *data = nullptr;
};
#define Z_ARG(Type, value) ZGenericArgument(#Type, static_cast<const void *>(&(value)))

// A declared signal or invokable method of a class.
class ZU_CORE_EXPORT ZMetaMethod
{
public:
    enum Kind
    {
        Signal,
        Method
    };

    ZMetaMethod() = default;
    bool isValid() const { return m_owner != nullptr; }
    const char *name() const;
    Kind kind() const;
    int parameterCount() const;
    const char *parameterType(int index) const; // normalized type name
    const char *parameterName(int index) const; // "" when not declared
    int parameterTypeId(int index) const;       // registry id, UnknownType when unregistered
    int methodIndex() const;                    // absolute, over the whole class chain
    const ZMetaObject *enclosingMetaObject() const { return m_owner; }

    // Calls the method, or emits the signal, with `args` pointing at values of the
    // declared parameter types. Direct, on the calling thread.
    void invokeDirect(ZObject *object, void **args) const;
    // For a signal: the signal object of `object` (nullptr for methods).
    const ZSignalBase *signalOf(const ZObject *object) const;

    friend bool operator==(const ZMetaMethod &a, const ZMetaMethod &b)
    {
        return a.m_owner == b.m_owner && a.m_local == b.m_local;
    }

private:
    friend class ZMetaObject;
    ZMetaMethod(const ZMetaObject *owner, int local) : m_owner(owner), m_local(local) {}
    const ZMetaObject *m_owner = nullptr;
    int m_local = -1;
};

// A declared property: its name, the normalized name of its value type and its access.
class ZU_CORE_EXPORT ZMetaProperty
{
public:
    enum Access
    {
        Read = 1,
        Write = 2,
        ReadWrite = 3
    };
    using Reader = std::function<ZVariant(const ZObject *, const ZMetaProperty &)>;
    using Writer = std::function<bool(ZObject *, const ZMetaProperty &, const ZVariant &)>;

    ZMetaProperty() = default;
    bool isValid() const { return m_owner != nullptr; }
    const char *name() const;
    const char *typeName() const;
    int typeId() const; // UnknownType while the type is not registered
    bool isReadable() const;
    bool isWritable() const;
    int propertyIndex() const; // absolute
    const ZMetaObject *enclosingMetaObject() const { return m_owner; }

    ZVariant read(const ZObject *object) const;
    bool write(ZObject *object, const ZVariant &value) const;

private:
    friend class ZMetaObject;
    ZMetaProperty(const ZMetaObject *owner, int local) : m_owner(owner), m_local(local) {}
    const ZMetaObject *m_owner = nullptr;
    int m_local = -1;
};

// The run-time description of a class: name, super class, signals, invokable
// methods and properties. One per class, a function-local static built on first use.
class ZU_CORE_EXPORT ZMetaObject
{
public:
    enum Call
    {
        InvokeMetaMethod,
        ReadProperty,
        WriteProperty
    };

    struct MethodData
    {
        std::string name;
        ZMetaMethod::Kind kind = ZMetaMethod::Method;
        std::vector<std::string> types; // normalized
        std::vector<std::string> names;
        std::vector<ZCachedTypeId> typeIds; // one per type, filled on first need
        std::function<void(ZObject *, void **)> invoker;
        std::function<const ZSignalBase *(const ZObject *)> signalOf; // signals only
    };
    struct PropertyData
    {
        std::string name;
        std::string typeName; // normalized
        ZCachedTypeId typeId;
        ZMetaProperty::Access access = ZMetaProperty::Read;
        ZMetaProperty::Reader reader;
        ZMetaProperty::Writer writer;
    };

    ZMetaObject(const char *className, const ZMetaObject *superClass,
                std::vector<MethodData> methods, std::vector<PropertyData> properties);

    const char *className() const { return m_className.c_str(); }
    const ZMetaObject *superClass() const { return m_super; }
    bool inherits(const ZMetaObject *other) const;

    // Counts and indices run over the whole chain, the super classes' members first.
    int methodOffset() const;
    int methodCount() const;
    ZMetaMethod method(int index) const;
    int indexOfMethod(const char *name) const; // first match, most derived class first; -1
    int propertyOffset() const;
    int propertyCount() const;
    ZMetaProperty property(int index) const;
    int indexOfProperty(const char *name) const;
    ZMetaProperty propertyByName(const char *name) const;

    // The declared signal whose signal object in `sender` is `signal`.
    ZMetaMethod methodForSignal(const ZObject *sender, const ZSignalBase *signal) const;

    // Finds a signal or method by name whose parameter types match the arguments'
    // type names, and calls it. Queued: every argument is copied through the type
    // registry now and the call is delivered from the event loop, and dropped when
    // the object is destroyed first. False when no such member exists or an
    // argument's type is not registered.
    static bool invokeMethod(ZObject *object, const char *member, Zu::ConnectionType type,
                             std::initializer_list<ZGenericArgument> args = {});
    template <class... A>
    static bool invokeMethod(ZObject *object, const char *member, Zu::ConnectionType type,
                             ZGenericArgument first, A... rest)
    {
        return invokeMethod(object, member, type, {first, rest...});
    }

private:
    friend class ZMetaMethod;
    friend class ZMetaProperty;
    const MethodData &methodData(int local) const
    {
        return m_methods[static_cast<std::size_t>(local)];
    }
    const PropertyData &propertyData(int local) const
    {
        return m_properties[static_cast<std::size_t>(local)];
    }

    std::string m_className;
    const ZMetaObject *m_super;
    std::vector<MethodData> m_methods;
    std::vector<PropertyData> m_properties;
    // The super classes' members, counted once: a super class is complete
    // before any class built on it.
    int m_methodOffset = 0;
    int m_propertyOffset = 0;
};

// Builds a class's meta-object table:
//   static const ZMetaObject mo = ZMetaObjectBuilder("Foo", &ZObject::staticMetaObject())
//       .signal("changed", &Foo::changed, {"int"}, {"value"})
//       .method("reset", &Foo::reset)
//       .build();
class ZU_CORE_EXPORT ZMetaObjectBuilder
{
public:
    ZMetaObjectBuilder(const char *className, const ZMetaObject *superClass)
        : m_className(className), m_super(superClass)
    {}

    template <class C, class... A>
    ZMetaObjectBuilder &signal(const char *name, ZSignal<A...> C::*member,
                               std::initializer_list<const char *> types = {},
                               std::initializer_list<const char *> names = {})
    {
        ZMetaObject::MethodData data = describe(name, ZMetaMethod::Signal, types, names);
        data.invoker = [member](ZObject *object, void **args) {
            emitWith(static_cast<C *>(object)->*member, args, std::index_sequence_for<A...>{});
        };
        data.signalOf = [member](const ZObject *object) -> const ZSignalBase * {
            return &(static_cast<const C *>(object)->*member);
        };
        m_methods.push_back(std::move(data));
        return *this;
    }

    template <class C, class R, class... P>
    ZMetaObjectBuilder &method(const char *name, R (C::*fn)(P...),
                               std::initializer_list<const char *> types = {},
                               std::initializer_list<const char *> names = {})
    {
        ZMetaObject::MethodData data = describe(name, ZMetaMethod::Method, types, names);
        data.invoker = [fn](ZObject *object, void **args) {
            callWith(static_cast<C *>(object), fn, args, std::index_sequence_for<P...>{});
        };
        m_methods.push_back(std::move(data));
        return *this;
    }

    ZMetaObjectBuilder &property(const char *name, const char *typeName,
                                 ZMetaProperty::Access access, ZMetaProperty::Reader reader,
                                 ZMetaProperty::Writer writer = {});

    ZMetaObject build();

private:
    ZMetaObject::MethodData describe(const char *name, ZMetaMethod::Kind kind,
                                     std::initializer_list<const char *> types,
                                     std::initializer_list<const char *> names);

    template <class... A, std::size_t... I>
    static void emitWith(const ZSignal<A...> &signal, void **args, std::index_sequence<I...>)
    {
        signal.emit(*static_cast<const std::decay_t<A> *>(args[I])...);
    }
    template <class C, class R, class... P, std::size_t... I>
    static void callWith(C *object, R (C::*fn)(P...), void **args, std::index_sequence<I...>)
    {
        (object->*fn)(*static_cast<std::decay_t<P> *>(args[I])...);
    }

    const char *m_className;
    const ZMetaObject *m_super;
    std::vector<ZMetaObject::MethodData> m_methods;
    std::vector<ZMetaObject::PropertyData> m_properties;
};
