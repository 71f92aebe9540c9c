#include <zu/core/ZSignal.h>

#include <zu/core/ZEvent.h>
#include <zu/core/ZEventDispatcher.h>
#include <zu/core/ZObject.h>

#include <algorithm>

void zPostQueuedCall(ZObject *context, std::function<void()> call)
{
    ZEventDispatcher::instance()->postEvent(context,
                                            std::make_unique<ZMetaCallEvent>(std::move(call)));
}

namespace {

ZMetaMethod signalDescription(const ZObject *sender, const ZSignalBase *signal)
{
    return sender->metaObject()->methodForSignal(sender, signal);
}

} // namespace

ZSignalBase::~ZSignalBase()
{
    // The sender is going: its subclass part may be gone already, so nobody is told.
    const auto connections = std::move(m_connections);
    for (const auto &node : connections) {
        node->signal = nullptr;
        if (node->receiver)
            node->receiver->removeInbound(node.get());
    }
}

void ZSignalBase::attach(const std::shared_ptr<ZConnectionNode> &node)
{
    // A receiver in its destructor would never see the connection end.
    if (!node || (node->receiver && node->receiver->m_beingDestroyed))
        return;
    node->signal = this;
    m_connections.push_back(node);
    if (node->receiver)
        node->receiver->addInbound(node);
    if (node->sender)
        node->sender->connectNotify(signalDescription(node->sender, this));
}

void ZSignalBase::detach(ZConnectionNode *node)
{
    const auto it = std::find_if(m_connections.begin(), m_connections.end(),
                                 [node](const auto &entry) { return entry.get() == node; });
    if (it == m_connections.end())
        return;
    const std::shared_ptr<ZConnectionNode> held = *it; // alive until the sender is told
    m_connections.erase(it);
    held->signal = nullptr;
    if (held->receiver)
        held->receiver->removeInbound(held.get());
    if (held->sender)
        held->sender->disconnectNotify(signalDescription(held->sender, this));
}

void ZSignalBase::detachAll()
{
    // A snapshot: a disconnectNotify that connects again must not keep this going.
    const auto connections = m_connections;
    for (const auto &node : connections)
        detach(node.get());
}
