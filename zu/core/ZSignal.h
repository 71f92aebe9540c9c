#pragma once

// Typed signals, members of their objects, and their connections (direct,
// queued, automatic). A connection ends when the sender or the receiver
// context is destroyed. Thread: use it on the thread that made it; nothing in it is locked.
#include <zu/core/ZExport.h>

#include <functional>
#include <memory>
#include <tuple>
#include <vector>

class ZObject;
class ZSignalBase;

namespace Zu {
// Automatic is direct here: the framework runs everything on the thread that made it.
enum ConnectionType
{
    AutoConnection = 0,
    DirectConnection = 1,
    QueuedConnection = 2
};
} // namespace Zu

// One connection, shared between the sender's signal and the receiver's list of
// incoming connections, so that either side ending it ends it for both.
class ZU_CORE_EXPORT ZConnectionNode
{
public:
    virtual ~ZConnectionNode() = default;
    bool isConnected() const { return signal != nullptr; }

    ZSignalBase *signal = nullptr; // null once disconnected
    ZObject *sender = nullptr;
    ZObject *receiver = nullptr; // the context object
    Zu::ConnectionType type = Zu::AutoConnection;
};

// A handle to a connection; it does not keep the connection alive.
class ZU_CORE_EXPORT ZConnection
{
public:
    ZConnection() = default;
    explicit ZConnection(std::weak_ptr<ZConnectionNode> node) : m_node(std::move(node)) {}
    bool isConnected() const
    {
        auto node = m_node.lock();
        return node && node->isConnected();
    }
    explicit operator bool() const { return isConnected(); }
    std::shared_ptr<ZConnectionNode> node() const { return m_node.lock(); }

private:
    std::weak_ptr<ZConnectionNode> m_node;
};

// Posts `call` to the event loop of the current thread; it is dropped when
// `context` is destroyed before it is delivered.
ZU_CORE_EXPORT void zPostQueuedCall(ZObject *context, std::function<void()> call);

// The untyped part of a signal: its list of connections.
class ZU_CORE_EXPORT ZSignalBase
{
public:
    ZSignalBase() = default;
    ZSignalBase(const ZSignalBase &) = delete;
    ZSignalBase &operator=(const ZSignalBase &) = delete;
    ~ZSignalBase(); // ends every connection (the sender is going)

    bool hasConnections() const { return !m_connections.empty(); }
    std::size_t connectionCount() const { return m_connections.size(); }
    // A copy, so that the caller may end connections while walking it.
    std::vector<std::shared_ptr<ZConnectionNode>> connections() const { return m_connections; }

    // Adds a connection: registers it with its receiver and tells the sender
    // through connectNotify. Used by ZObject::connect.
    void attach(const std::shared_ptr<ZConnectionNode> &node);
    // Ends one connection of this signal, telling the sender through disconnectNotify.
    void detach(ZConnectionNode *node);
    void detachAll();

protected:
    std::vector<std::shared_ptr<ZConnectionNode>> m_connections;
};

// A typed signal, a member of its sender. Emitting it calls every connected
// receiver; receivers may connect, disconnect or delete objects (the sender too)
// while it is being emitted.
template <class... Args> class ZSignal : public ZSignalBase
{
public:
    using Slot = std::function<void(const Args &...)>;

    struct Node : ZConnectionNode
    {
        Slot slot;
    };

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
