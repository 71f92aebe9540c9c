#pragma once

/// \file
/// The base of every framework object: parent/child ownership (a parent
/// deletes its children, in creation order), deleteLater, names, the class
/// description and signal connections. Thread: use it on the thread that made it; nothing in it is
/// locked.

#include <zu/core/ZExport.h>
#include <zu/core/ZMetaObject.h>
#include <zu/core/ZSignal.h>
#include <zu/core/ZString.h>
#include <zu/core/ZVariant.h>

#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

class ZEvent;
class ZTrackingRecord;

/// Declares a ZObject class's meta-object hooks, first in its body: the class
/// then defines staticMetaObject() with a ZMetaObjectBuilder and the other
/// three with Z_OBJECT_IMPL (or by hand). Without it a subclass is described
/// as its base: no cast by its name, no members of its own found by name.
#define Z_OBJECT                                                                                   \
public:                                                                                            \
    static const ZMetaObject &staticMetaObject();                                                  \
    const ZMetaObject *metaObject() const override;                                                \
    void *metacast(const char *className) override;                                                \
    int metacall(ZMetaObject::Call call, int index, void **args) override;                         \
                                                                                                   \
private:

/// Defines metaObject(), metacast() and metacall() of `Class`, derived from
/// `Base`, in its source file: a cast by the name "Class" yields the object,
/// any other name is passed on to the base.
#define Z_OBJECT_IMPL(Class, Base)                                                                 \
    const ZMetaObject *Class::metaObject() const                                                   \
    {                                                                                              \
        return &staticMetaObject();                                                                \
    }                                                                                              \
    void *Class::metacast(const char *className)                                                   \
    {                                                                                              \
        if (className && std::strcmp(className, #Class) == 0)                                      \
            return static_cast<void *>(this);                                                      \
        return Base::metacast(className);                                                          \
    }                                                                                              \
    int Class::metacall(ZMetaObject::Call call, int index, void **args)                            \
    {                                                                                              \
        return Base::metacall(call, index, args);                                                  \
    }

/// The framework's object: parent/child ownership, deferred deletion, a class
/// description, properties by name, and signals whose connections end when
/// either side is destroyed.
///
/// Ownership: an object made with a parent belongs to it; the parent deletes its
/// children, in the order it was given them, when it is destroyed. An object
/// without a parent belongs to whoever made it. Deleting a child earlier is
/// fine: it leaves its parent's list. An object may be deleted (or
/// deleteLater()) from inside a handler of one of its own signals; emission
/// copes (ZSignal).
///
/// Thread: an object belongs to the thread that made it and is used there only;
/// nothing in it is locked. Its handlers, timers and replies run from that
/// thread's event loop.
class ZU_CORE_EXPORT ZObject
{
public:
    /// An object owned by `parent` (none when null).
    explicit ZObject(ZObject *parent = nullptr);
    ZObject(const ZObject &) = delete;
    ZObject &operator=(const ZObject &) = delete;

    /// Emits destroyed(), ends every connection that delivers to the object
    /// (guarded pointers read null from here on), deletes the children and leaves
    /// the parent; the connections of its own signals end with the signals.
    /// The virtual functions come in this order; subclasses add theirs after these.
    virtual ~ZObject();
    /// The description of the object's most derived class (declared with Z_OBJECT).
    virtual const ZMetaObject *metaObject() const;
    /// The object as the class or interface named `className`, or null when it is
    /// none of them; zobject_cast uses it.
    virtual void *metacast(const char *className);
    /// Invokes a method or reads or writes a property by absolute index through the
    /// meta-object's tables. Returns -1 when the index is not handled.
    virtual int metacall(ZMetaObject::Call call, int index, void **args);
    /// Handles an event delivered from the event loop: a deferred delete or a queued
    /// call. Returns whether it was handled; a subclass passes on what it does not
    /// handle.
    virtual bool event(ZEvent *event);
    /// Called when a connection to one of the object's declared signals is made (a
    /// bus proxy subscribes to the bus signal then). Does nothing here.
    virtual void connectNotify(const ZMetaMethod &signal);
    /// Called when a connection to one of its declared signals ends. Does nothing
    /// here.
    virtual void disconnectNotify(const ZMetaMethod &signal);

    /// The description of ZObject itself, the root of every class chain.
    static const ZMetaObject &staticMetaObject();

    /// The owner; null when none.
    ZObject *parent() const { return m_parent; }
    /// Hands the object to a new owner (null: to the caller). Refused without a word
    /// when `parent` is the object itself or one of its descendants.
    void setParent(ZObject *parent);
    /// The objects this one owns, in the order they were given to it.
    const std::vector<ZObject *> &children() const { return m_children; }

    /// A name for people (logs, debugging); the framework gives it no meaning.
    const ZString &objectName() const { return m_objectName; }
    /// Sets objectName().
    void setObjectName(const ZString &name) { m_objectName = name; }

    /// Deletes the object from the event loop of its thread, once control gets back
    /// there: for an object whose handler is still on the stack. Asking twice
    /// deletes it once; an object deleted meanwhile is not deleted again.
    void deleteLater();

    /// The declared property `name`; an invalid variant for an unknown name or a
    /// failed read.
    ZVariant property(const char *name) const;
    /// Writes the declared property `name`; false for an unknown name, a read-only
    /// property or a value that does not convert.
    bool setProperty(const char *name, const ZVariant &value);

    /// Whether the object's class is `className` or derives from it, by the
    /// meta-objects.
    bool inherits(const char *className) const;

    /// The object's tracking record (for ZPointer), made on first need; no hold is
    /// taken for the caller.
    ZTrackingRecord *trackingRecord() const;

    /// Signal: emitted with the object itself as ZObject's part of its destruction
    /// begins: the parts of its subclasses are gone by then, its name, parent and
    /// children not yet. A receiver must not keep the pointer, nor use it as more
    /// than a ZObject.
    ZSignal<ZObject *> destroyed;

    /// Connects `signal` of `sender` to the member function `slot` of `receiver`;
    /// the connection ends when either object is destroyed. The slot may take fewer
    /// arguments than the signal carries (the first ones). Zu::AutoConnection and
    /// Zu::DirectConnection call it inside the emission; Zu::QueuedConnection copies
    /// the arguments and calls it from the event loop afterwards.
    template <class Sender, class Owner, class... A, class Receiver, class R, class... P>
    static ZConnection connect(const Sender *sender, ZSignal<A...> Owner::*signal,
                               const Receiver *receiver, R (Receiver::*slot)(P...),
                               Zu::ConnectionType type = Zu::AutoConnection)
    {
        static_assert(std::is_base_of_v<Owner, Sender>, "the signal is not the sender's");
        auto *target = const_cast<Receiver *>(receiver);
        return connectSlot(
            sender, signal, target,
            [target, slot](const A &...args) { callPrefix<sizeof...(P)>(target, slot, args...); },
            type);
    }

    /// Connects `signal` of `sender` to a function object that lives as long as
    /// `context`: the connection ends when the sender or `context` is destroyed.
    /// The function takes the signal's arguments, or none.
    template <class Sender, class Owner, class... A, class F,
              class = std::enable_if_t<!std::is_member_function_pointer_v<std::decay_t<F>>>>
    static ZConnection connect(const Sender *sender, ZSignal<A...> Owner::*signal,
                               const ZObject *context, F &&function,
                               Zu::ConnectionType type = Zu::AutoConnection)
    {
        static_assert(std::is_base_of_v<Owner, Sender>, "the signal is not the sender's");
        using Fn = std::decay_t<F>;
        if constexpr (std::is_invocable_v<Fn &, const A &...>) {
            return connectSlot(sender, signal, const_cast<ZObject *>(context),
                               std::forward<F>(function), type);
        } else {
            static_assert(std::is_invocable_v<Fn &>, "the function cannot take these arguments");
            return connectSlot(
                sender, signal, const_cast<ZObject *>(context),
                [f = Fn(std::forward<F>(function))](const A &...) mutable { f(); }, type);
        }
    }

    /// Connects `signal` to a function object, with the sender as its context.
    template <class Sender, class Owner, class... A, class F,
              class = std::enable_if_t<!std::is_member_function_pointer_v<std::decay_t<F>>>>
    static ZConnection connect(const Sender *sender, ZSignal<A...> Owner::*signal, F &&function)
    {
        return connect(sender, signal, static_cast<const ZObject *>(sender),
                       std::forward<F>(function));
    }

    /// Ends one connection; false when it had ended already.
    static bool disconnect(const ZConnection &connection);
    /// Ends every connection from `signal` of `sender` to `receiver` (to any
    /// receiver when null); false when there was none.
    template <class Sender, class Owner, class... A>
    static bool disconnect(const Sender *sender, ZSignal<A...> Owner::*signal,
                           const ZObject *receiver = nullptr)
    {
        const ZSignalBase &base = const_cast<Sender *>(sender)->*signal;
        return disconnectSignal(const_cast<ZSignalBase &>(base), receiver);
    }

private:
    friend class ZSignalBase;

    template <class Sender, class Owner, class... A, class F>
    static ZConnection connectSlot(const Sender *sender, ZSignal<A...> Owner::*signal,
                                   ZObject *receiver, F &&function, Zu::ConnectionType type)
    {
        auto *object = const_cast<Sender *>(sender);
        ZSignal<A...> &target = static_cast<Owner *>(object)->*signal;
        auto node = std::make_shared<typename ZSignal<A...>::Node>();
        node->slot = std::forward<F>(function);
        node->sender = static_cast<ZObject *>(object);
        node->receiver = receiver ? receiver : static_cast<ZObject *>(object);
        node->type = type;
        target.attach(node);
        return ZConnection(node);
    }

    template <std::size_t N, class Receiver, class R, class... P, class... A>
    static void callPrefix(Receiver *receiver, R (Receiver::*slot)(P...), const A &...args)
    {
        callIndexed(receiver, slot, std::forward_as_tuple(args...), std::make_index_sequence<N>{});
    }
    template <class Receiver, class R, class... P, class Tuple, std::size_t... I>
    static void callIndexed(Receiver *receiver, R (Receiver::*slot)(P...), const Tuple &args,
                            std::index_sequence<I...>)
    {
        (receiver->*slot)(std::get<I>(args)...);
    }

    static bool disconnectSignal(ZSignalBase &signal, const ZObject *receiver);
    void addInbound(const std::shared_ptr<ZConnectionNode> &node);
    void removeInbound(const ZConnectionNode *node);

    ZObject *m_parent = nullptr;
    std::vector<ZObject *> m_children;
    std::vector<std::weak_ptr<ZConnectionNode>> m_inbound; ///< connections where this is receiver
    ZString m_objectName;
    mutable ZTrackingRecord *m_record = nullptr;
    bool m_deleteLaterPosted = false;
    bool m_beingDestroyed = false; ///< guarded pointers made from here on read null
};

/// `object` as a T, by T's class name (ZObject::metacast): null when `object` is
/// null or not a T. Works across libraries, where dynamic_cast may not.
template <class T> T *zobject_cast(ZObject *object)
{
    return object ? static_cast<T *>(object->metacast(T::staticMetaObject().className())) : nullptr;
}
