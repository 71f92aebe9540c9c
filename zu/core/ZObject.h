#pragma once

// The base of every framework object: parent/child ownership (a parent
// deletes its children, in creation order), deleteLater, names, the class
// description and signal connections. Thread: use it on the thread that made it; nothing in it is
// locked.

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

// Declares a class's meta-object hooks. The class defines staticMetaObject()
// with a ZMetaObjectBuilder and the three hooks with Z_OBJECT_IMPL (or by hand).
#define Z_OBJECT                                                                                   \
public:                                                                                            \
    static const ZMetaObject &staticMetaObject();                                                  \
    const ZMetaObject *metaObject() const override;                                                \
    void *metacast(const char *className) override;                                                \
    int metacall(ZMetaObject::Call call, int index, void **args) override;                         \
                                                                                                   \
private:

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

// The framework's object: parent/child ownership (a parent deletes its children,
// in creation order), deferred deletion, a tracking record for guarded pointers,
// signals and connections that end when either side is destroyed.
class ZU_CORE_EXPORT ZObject
{
public:
    explicit ZObject(ZObject *parent = nullptr);
    ZObject(const ZObject &) = delete;
    ZObject &operator=(const ZObject &) = delete;

    // Virtuals in this order; subclasses add theirs after these.
    virtual ~ZObject();
    virtual const ZMetaObject *metaObject() const;
    virtual void *metacast(const char *className);
    // Invokes a method or reads/writes a property by absolute index through the
    // meta-object's tables. Returns -1 when the index is not handled.
    virtual int metacall(ZMetaObject::Call call, int index, void **args);
    virtual bool event(ZEvent *event);
    virtual void connectNotify(const ZMetaMethod &signal);
    virtual void disconnectNotify(const ZMetaMethod &signal);

    static const ZMetaObject &staticMetaObject();

    ZObject *parent() const { return m_parent; }
    void setParent(ZObject *parent);
    const std::vector<ZObject *> &children() const { return m_children; }

    const ZString &objectName() const { return m_objectName; }
    void setObjectName(const ZString &name) { m_objectName = name; }

    // Deletes the object from the event loop, once control gets back there.
    void deleteLater();

    // Declared properties by name; false / an invalid variant for unknown names.
    ZVariant property(const char *name) const;
    bool setProperty(const char *name, const ZVariant &value);

    bool inherits(const char *className) const;

    // The object's tracking record, made on first need; no hold is taken.
    ZTrackingRecord *trackingRecord() const;

    // Emitted at the start of destruction, while the object is still whole.
    ZSignal<ZObject *> destroyed;

    // Connects a signal of `sender` to a member function of `receiver`; the
    // connection ends when either object is destroyed. The slot may take fewer
    // arguments than the signal carries.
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

    // Connects a signal to a function object that lives as long as `context`.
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

    // Connects with the sender as context.
    template <class Sender, class Owner, class... A, class F,
              class = std::enable_if_t<!std::is_member_function_pointer_v<std::decay_t<F>>>>
    static ZConnection connect(const Sender *sender, ZSignal<A...> Owner::*signal, F &&function)
    {
        return connect(sender, signal, static_cast<const ZObject *>(sender),
                       std::forward<F>(function));
    }

    static bool disconnect(const ZConnection &connection);
    // Ends every connection from `signal` of `sender` to `receiver` (any receiver when null).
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
    std::vector<std::weak_ptr<ZConnectionNode>> m_inbound; // connections where this is receiver
    ZString m_objectName;
    mutable ZTrackingRecord *m_record = nullptr;
    bool m_deleteLaterPosted = false;
    bool m_beingDestroyed = false; // guarded pointers made from here on read null
};

// Casts by class or interface name through metacast.
template <class T> T *zobject_cast(ZObject *object)
{
    return object ? static_cast<T *>(object->metacast(T::staticMetaObject().className())) : nullptr;
}
