#pragma once

/// \file
/// Typed signals, members of their objects, and their connections (direct,
/// queued, automatic). A connection ends when the sender or the receiver
/// context is destroyed. Thread: use it on the thread that made it; nothing in it is locked.
#include <zu/core/ZExport.h>

#include <functional>
#include <memory>
#include <tuple>
#include <vector>

class ZObject;
class ZSignalBase;

namespace Zu {
/// How a connection delivers an emission.
enum ConnectionType
{
    /// Direct: the framework runs everything on the thread that made it.
    AutoConnection = 0,
    /// The receiver runs inside the emission, before emit() returns.
    DirectConnection = 1,
    /// The arguments are copied and the receiver runs from the event loop of the
    /// emitting thread, after the emission; dropped when the receiver's context is
    /// destroyed first.
    QueuedConnection = 2
};
} // namespace Zu

/// One connection, shared between the sender's signal and the receiver's list of
/// incoming connections, so that either side ending it ends it for both. The
/// framework's own bookkeeping: applications hold a ZConnection instead.
class ZU_CORE_EXPORT ZConnectionNode
{
public:
    virtual ~ZConnectionNode() = default;
    /// Whether the connection still delivers.
    bool isConnected() const { return signal != nullptr; }

    /// The signal it belongs to; null once it has ended.
    ZSignalBase *signal = nullptr;
    /// The object whose signal it is.
    ZObject *sender = nullptr;
    /// The receiver's context object: the connection ends when it is destroyed.
    ZObject *receiver = nullptr;
    /// How it delivers.
    Zu::ConnectionType type = Zu::AutoConnection;
};

/// A handle to one connection, as ZObject::connect returns it, for
/// ZObject::disconnect. It does not keep the connection alive; a handle whose
/// connection has ended reads as disconnected.
class ZU_CORE_EXPORT ZConnection
{
public:
    /// A handle to no connection.
    ZConnection() = default;
    /// A handle to `node`.
    explicit ZConnection(std::weak_ptr<ZConnectionNode> node) : m_node(std::move(node)) {}
    /// Whether the connection still delivers.
    bool isConnected() const
    {
        auto node = m_node.lock();
        return node && node->isConnected();
    }
    /// isConnected().
    explicit operator bool() const { return isConnected(); }
    /// The connection itself; null once it is gone.
    std::shared_ptr<ZConnectionNode> node() const { return m_node.lock(); }

private:
    std::weak_ptr<ZConnectionNode> m_node;
};

/// Posts `call` to the event loop of the current thread; it is dropped when
/// `context` is destroyed before it is delivered. What a queued connection uses.
ZU_CORE_EXPORT void zPostQueuedCall(ZObject *context, std::function<void()> call);

/// The untyped part of a signal: its list of connections. ZObject::connect and
/// disconnect use it; applications use the typed ZSignal.
class ZU_CORE_EXPORT ZSignalBase
{
public:
    ZSignalBase() = default;
    ZSignalBase(const ZSignalBase &) = delete;
    ZSignalBase &operator=(const ZSignalBase &) = delete;
    /// Ends every connection (the sender is going).
    ~ZSignalBase();

    /// Whether anything is connected.
    bool hasConnections() const { return !m_connections.empty(); }
    /// The number of connections.
    std::size_t connectionCount() const { return m_connections.size(); }
    /// The connections, as a copy, so that the caller may end connections while
    /// walking it.
    std::vector<std::shared_ptr<ZConnectionNode>> connections() const { return m_connections; }

    /// Adds a connection: registers it with its receiver and tells the sender
    /// through connectNotify. Used by ZObject::connect.
    void attach(const std::shared_ptr<ZConnectionNode> &node);
    /// Ends one connection of this signal, telling the sender through disconnectNotify.
    void detach(ZConnectionNode *node);
    /// Ends every connection, telling the sender through disconnectNotify.
    void detachAll();

protected:
    /// The connections, in the order they were made.
    std::vector<std::shared_ptr<ZConnectionNode>> m_connections;
};

/// A typed signal, a member of its sender (`ZSignal<ZGeoPositionInfo>
/// positionUpdated;`), connected with ZObject::connect and emitted by the sender
/// alone. Emitting calls every connected receiver in the order of connection.
/// Receivers may connect, disconnect or delete objects, the sender too, while it
/// is being emitted: a connection made during an emission gets the next one, one
/// ended during it is not called any more.
template <class... Args> class ZSignal : public ZSignalBase
{
public:
    /// A receiver as the connection holds it.
    using Slot = std::function<void(const Args &...)>;

    /// A connection of this signal, with its receiver.
    struct Node : ZConnectionNode
    {
        /// The receiver.
        Slot slot;
    };

    /// Calls every connected receiver with `args` (queued ones later, from the loop).
    void emit(const Args &...args) const
    {
        if (m_connections.empty())
            return;
        // One receiver, the common case: held by itself, without a snapshot.
        if (m_connections.size() == 1) {
            const std::shared_ptr<ZConnectionNode> only = m_connections.front();
            deliver(only, args...);
            return;
        }
        // A snapshot, so that changes made by receivers do not disturb the loop.
        const auto snapshot = m_connections;
        for (const auto &base : snapshot)
            deliver(base, args...);
    }
    /// emit().
    void operator()(const Args &...args) const { emit(args...); }

private:
    static void deliver(const std::shared_ptr<ZConnectionNode> &base, const Args &...args)
    {
        if (!base->isConnected())
            return;
        auto *node = static_cast<Node *>(base.get());
        if (node->type == Zu::QueuedConnection) {
            std::weak_ptr<ZConnectionNode> weak = base;
            zPostQueuedCall(node->receiver, [weak, values = std::make_tuple(args...)]() {
                auto held = weak.lock();
                if (!held || !held->isConnected())
                    return;
                std::apply(static_cast<Node *>(held.get())->slot, values);
            });
        } else {
            node->slot(args...);
        }
    }
};
