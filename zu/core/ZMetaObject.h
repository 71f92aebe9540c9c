#pragma once

/// \file
/// The class description of a ZObject class: name, super class, signals,
/// methods and properties, built once on first use; and invokeMethod by name.
/// Tables are static and read-only once built; any thread may read them.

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

/// An argument handed to ZMetaObject::invokeMethod by its type name, as
/// Z_ARG(Type, value) makes it. It points at the caller's value and owns nothing:
/// invokeMethod copies the value before it returns.
struct ZU_CORE_EXPORT ZGenericArgument
{
    /// No argument.
    ZGenericArgument() = default;
    /// An argument of the type called `name` (its normalized name, "ZGeoPositionInfo")
    /// whose value is at `value`.
    ZGenericArgument(const char *name, const void *value) : typeName(name), data(value) {}
    /// The type's name as written in Z_ARG; normalized when it is matched.
    const char *typeName = nullptr;
    /// The caller's value; it must outlive the invokeMethod call.
    const void *data = nullptr;
};
/// Makes a ZGenericArgument of `value`, named by its type as written:
/// `Z_ARG(ZGeoPositionInfo, position)`. The type must be registered
/// (Z_DECLARE_METATYPE) for a queued call to copy it.
#define Z_ARG(Type, value) ZGenericArgument(#Type, static_cast<const void *>(&(value)))

/// A declared signal or invokable method of a class, as its meta-object lists it.
/// A small value that refers into a meta-object, which lives for the process:
/// copies may be kept and compared.
class ZU_CORE_EXPORT ZMetaMethod
{
public:
    /// What a method is.
    enum Kind
    {
        /// A signal: invoking it emits it.
        Signal,
        /// A member function declared invokable.
        Method
    };

    /// An invalid method (what a failed look-up gives).
    ZMetaMethod() = default;
    /// Whether this names a declared method.
    bool isValid() const { return m_owner != nullptr; }
    /// The name as declared ("positionUpdated"), without parameters.
    const char *name() const;
    /// Signal or method.
    Kind kind() const;
    /// The number of declared parameters.
    int parameterCount() const;
    /// The normalized type name of parameter `index` ("ZGeoPositionInfo").
    const char *parameterType(int index) const; // normalized type name
    /// The declared name of parameter `index`; "" when none was declared.
    const char *parameterName(int index) const; // "" when not declared
    /// The registry id of parameter `index`; ZMetaType::UnknownType while its type
    /// is not registered.
    int parameterTypeId(int index) const; // registry id, UnknownType when unregistered
    /// The absolute index, over the whole class chain (super classes first).
    int methodIndex() const; // absolute, over the whole class chain
    /// The meta-object of the class that declares it; null when invalid.
    const ZMetaObject *enclosingMetaObject() const { return m_owner; }

    // Calls the method, or emits the signal, with `args` pointing at values of the
    // declared parameter types. Direct, on the calling thread.
    /// Calls the method, or emits the signal, on `object`, on the calling thread and
    /// before returning. `args` holds one pointer for each declared parameter, to a
    /// value of exactly that type; nothing is checked or converted.
    void invokeDirect(ZObject *object, void **args) const;
    // For a signal: the signal object of `object` (nullptr for methods).
    /// For a signal, the signal member of `object` that it describes; null for a
    /// method.
    const ZSignalBase *signalOf(const ZObject *object) const;

    /// The same declared method of the same class.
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

/// A declared property: its name, the normalized name of its value type and its
/// access. Read and written through its meta-object's reader and writer, as
/// ZVariant values. A small value that refers into a meta-object.
class ZU_CORE_EXPORT ZMetaProperty
{
public:
    /// How a property may be used.
    enum Access
    {
        /// It can be read.
        Read = 1,
        /// It can be written.
        Write = 2,
        /// Both.
        ReadWrite = 3
    };
    /// Reads the property of an object; an invalid variant when it cannot.
    using Reader = std::function<ZVariant(const ZObject *, const ZMetaProperty &)>;
    /// Writes the property of an object; false when the value is refused.
    using Writer = std::function<bool(ZObject *, const ZMetaProperty &, const ZVariant &)>;

    /// An invalid property (what a failed look-up gives).
    ZMetaProperty() = default;
    /// Whether this names a declared property.
    bool isValid() const { return m_owner != nullptr; }
    /// The property's name.
    const char *name() const;
    /// The normalized name of its value type.
    const char *typeName() const;
    /// The registry id of its value type; ZMetaType::UnknownType while that type is
    /// not registered.
    int typeId() const;
    /// Whether read() may be used.
    bool isReadable() const;
    /// Whether write() may be used.
    bool isWritable() const;
    /// The absolute index, over the whole class chain (super classes first).
    int propertyIndex() const;
    /// The meta-object of the class that declares it; null when invalid.
    const ZMetaObject *enclosingMetaObject() const { return m_owner; }

    /// The property's value on `object`; an invalid variant when it is not
    /// readable or the read fails. A bus proxy's property is read over the bus and
    /// blocks (ZDBusAbstractInterface).
    ZVariant read(const ZObject *object) const;
    /// Sets the property on `object`, converted to its type where needed; false when
    /// it is not writable, the value does not convert, or the write fails.
    bool write(ZObject *object, const ZVariant &value) const;

private:
    friend class ZMetaObject;
    ZMetaProperty(const ZMetaObject *owner, int local) : m_owner(owner), m_local(local) {}
    const ZMetaObject *m_owner = nullptr;
    int m_local = -1;
};

/// The run-time description of a class: name, super class, signals, invokable
/// methods and properties. One per class, a function-local static made on first
/// use by the class's staticMetaObject() (see ZMetaObjectBuilder) and never
/// changed afterwards, so any thread may read it.
class ZU_CORE_EXPORT ZMetaObject
{
public:
    /// What ZObject::metacall is asked to do.
    enum Call
    {
        /// Call the method at an index.
        InvokeMetaMethod,
        /// Read the property at an index.
        ReadProperty,
        /// Write the property at an index.
        WriteProperty
    };

    /// The declaration of one method or signal, as ZMetaObjectBuilder records it.
    struct MethodData
    {
        /// The name without parameters.
        std::string name;
        /// Signal or method.
        ZMetaMethod::Kind kind = ZMetaMethod::Method;
        /// The parameters' type names, normalized.
        std::vector<std::string> types;
        /// The parameters' names; empty entries where none were declared.
        std::vector<std::string> names;
        /// The parameters' registry ids, looked up on first need.
        std::vector<ZCachedTypeId> typeIds;
        /// Calls the member (or emits the signal) with arguments as in
        /// ZMetaMethod::invokeDirect.
        std::function<void(ZObject *, void **)> invoker;
        /// For a signal, the signal member of an object.
        std::function<const ZSignalBase *(const ZObject *)> signalOf;
    };
    /// The declaration of one property, as ZMetaObjectBuilder records it.
    struct PropertyData
    {
        /// The property's name.
        std::string name;
        /// Its value type's name, normalized.
        std::string typeName;
        /// Its value type's registry id, looked up on first need.
        ZCachedTypeId typeId;
        /// How it may be used.
        ZMetaProperty::Access access = ZMetaProperty::Read;
        /// Reads it.
        ZMetaProperty::Reader reader;
        /// Writes it; empty for a read-only property.
        ZMetaProperty::Writer writer;
    };

    /// The description of `className`, derived from `superClass` (null only for
    /// ZObject itself), with the members it declares itself. ZMetaObjectBuilder::build
    /// makes it; the super class must outlive it (both are statics).
    ZMetaObject(const char *className, const ZMetaObject *superClass,
                std::vector<MethodData> methods, std::vector<PropertyData> properties);

    /// The class's name, as casts by name use it.
    const char *className() const { return m_className.c_str(); }
    /// The super class's meta-object; null for ZObject.
    const ZMetaObject *superClass() const { return m_super; }
    /// Whether this is `other` or derives from it.
    bool inherits(const ZMetaObject *other) const;

    /// The index of this class's first own method. Counts and indices run over the
    /// whole chain, the super classes' members first.
    int methodOffset() const;
    /// The number of methods, the super classes' included.
    int methodCount() const;
    /// The method at an absolute index; invalid when out of range.
    ZMetaMethod method(int index) const;
    /// The absolute index of the method named `name`, the most derived class searched
    /// first; -1 when none.
    int indexOfMethod(const char *name) const;
    /// The index of this class's first own property.
    int propertyOffset() const;
    /// The number of properties, the super classes' included.
    int propertyCount() const;
    /// The property at an absolute index; invalid when out of range.
    ZMetaProperty property(int index) const;
    /// The absolute index of the property named `name`; -1 when none.
    int indexOfProperty(const char *name) const;
    /// The property named `name`; invalid when none.
    ZMetaProperty propertyByName(const char *name) const;

    /// The declared signal whose signal member in `sender` is `signal`; invalid when
    /// `signal` is none of them.
    ZMetaMethod methodForSignal(const ZObject *sender, const ZSignalBase *signal) const;

    /// Finds a signal or method of `object` by name whose parameter types match the
    /// arguments' type names, and calls it (a signal is emitted). With
    /// Zu::QueuedConnection every argument is copied through the type registry now
    /// and the call is delivered from the event loop of the object's thread after the
    /// caller has returned; it is dropped when the object is destroyed first. Other
    /// types call it at once. False when no such member exists or, for a queued call,
    /// an argument's type is not registered.
    static bool invokeMethod(ZObject *object, const char *member, Zu::ConnectionType type,
                             std::initializer_list<ZGenericArgument> args = {});
    template <class... A>
    /// The same with the arguments one by one:
    /// `invokeMethod(source, "positionUpdated", Zu::QueuedConnection, Z_ARG(ZGeoPositionInfo, p))`.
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
    /// The super classes' members, counted once: a super class is complete
    /// before any class built on it.
    int m_methodOffset = 0;
    int m_propertyOffset = 0;
};

/// Builds a class's meta-object in its staticMetaObject():
///
///     const ZMetaObject &Foo::staticMetaObject()
///     {
///         static const ZMetaObject mo = ZMetaObjectBuilder("Foo", &ZObject::staticMetaObject())
///             .signal("changed", &Foo::changed, {"int"}, {"value"})
///             .method("reset", &Foo::reset)
///             .build();
///         return mo;
///     }
///
/// Only what is declared here can be found by name (invokeMethod, properties);
/// connections by member pointer need no declaration.
class ZU_CORE_EXPORT ZMetaObjectBuilder
{
public:
    /// Starts the description of `className`, derived from `superClass`. Both
    /// pointers must outlive the builder; the class name is copied by build().
    ZMetaObjectBuilder(const char *className, const ZMetaObject *superClass)
        : m_className(className), m_super(superClass)
    {}

    template <class C, class... A>
    /// Declares the signal member `member` under `name`, with its parameters' type
    /// names (as registered) and, optionally, their names.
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
    /// Declares the member function `fn` invokable under `name`, with its
    /// parameters' type names and, optionally, their names.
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

    /// Declares a property: its name, value type name, access, and the functions that
    /// read and (for a writable one) write it.
    ZMetaObjectBuilder &property(const char *name, const char *typeName,
                                 ZMetaProperty::Access access, ZMetaProperty::Reader reader,
                                 ZMetaProperty::Writer writer = {});

    /// The finished meta-object; the declarations move into it, so the builder
    /// is used once.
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
