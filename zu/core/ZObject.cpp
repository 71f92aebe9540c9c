/*
 * Implements object ownership, teardown and name-based access to properties. property() and
 * setProperty() turn a name into an index, then go through the virtual metacall() to the
 * property's reader or writer. Parent and child links are changed in pairs, and the receiver's
 * weak list of inbound connections lets its destructor detach them from their signals. Destruction
 * runs in a fixed order: signal, tracking record, connections, children, parent.
 */
#include <zu/core/ZObject.h>

#include <zu/core/ZEvent.h>
#include <zu/core/ZEventDispatcher.h>
#include <zu/core/ZTrackingRecord.h>

#include <algorithm>

ZObject::ZObject(ZObject *parent)
{
    setParent(parent);
}

ZObject::~ZObject()
{
    // Subclass destructors have finished by now, so virtual calls from a slot reach ZObject's
    // versions. Children, parent and inbound connections are still in place.
    destroyed.emit(this);

    m_beingDestroyed = true;
    if (m_record)
        m_record->markDestroyed();

    // Connections that deliver to this object end here; their senders are told.
    auto inbound = std::move(m_inbound);
    // The loop walks the local list, so a removeInbound() call during detaching cannot upset it. A
    // moved-from vector has no guaranteed contents, hence the explicit clear.
    m_inbound.clear();
    for (const auto &weak : inbound) {
        if (auto node = weak.lock(); node && node->signal)
            node->signal->detach(node.get());
    }

    // Each child leaves this list in its own destructor.
    while (!m_children.empty())
        delete m_children.front();

    if (m_parent) {
        auto &siblings = m_parent->m_children;
        // The find must succeed, as erasing end() is undefined; it does because m_parent is set
        // together with the entry in its m_children.
        siblings.erase(std::find(siblings.begin(), siblings.end(), this));
        m_parent = nullptr;
    }

    if (m_record)
        m_record->deref();
    m_record = nullptr;
}

const ZMetaObject &ZObject::staticMetaObject()
{
    static const ZMetaObject metaObject =
        ZMetaObjectBuilder("ZObject", nullptr)
            .signal("destroyed", &ZObject::destroyed, {"ZObject*"}, {"object"})
            .property(
                "objectName", "ZString", ZMetaProperty::ReadWrite,
                [](const ZObject *object, const ZMetaProperty &) -> ZVariant {
                    return ZVariant(object->objectName());
                },
                [](ZObject *object, const ZMetaProperty &, const ZVariant &value) {
                    // No conversion is tried: an Int value (2) is not String (10), so the writer
                    // returns false, metacall() stores that in args[1], and setProperty() returns
                    // false.
                    if (value.typeId() != ZMetaType::String)
                        return false;
                    object->setObjectName(value.toString());
                    return true;
                })
            .build();
    return metaObject;
}

const ZMetaObject *ZObject::metaObject() const
{
    return &staticMetaObject();
}

// Z_OBJECT_IMPL overrides pass names they don't match up to their base, so the search ends here
// with null.
void *ZObject::metacast(const char *className)
{
    if (className && std::strcmp(className, "ZObject") == 0)
        return static_cast<void *>(this);
    return nullptr;
}

int ZObject::metacall(ZMetaObject::Call call, int index, void **args)
{
    // The virtual call yields the most derived class's tables, so the forwarding overrides in
    // subclasses need no index handling of their own.
    const ZMetaObject *mo = metaObject();
    switch (call) {
    case ZMetaObject::InvokeMetaMethod: {
        const ZMetaMethod method = mo->method(index);
        if (!method.isValid())
            return -1;
        method.invokeDirect(this, args);
        return 0;
    }
    case ZMetaObject::ReadProperty: {
        const ZMetaProperty property = mo->property(index);
        if (!property.isValid() || !property.isReadable() || !args || !args[0])
            return -1;
        *static_cast<ZVariant *>(args[0]) = property.read(this);
        return 0;
    }
    case ZMetaObject::WriteProperty: {
        const ZMetaProperty property = mo->property(index);
        // args needs two entries: the value, then a bool pointer that may be null.
        if (!property.isValid() || !property.isWritable() || !args || !args[0])
            return -1;
        const bool ok = property.write(this, *static_cast<const ZVariant *>(args[0]));
        if (args[1])
            *static_cast<bool *>(args[1]) = ok;
        // 0 means the call was handled, even if the writer refused the value; that result is only
        // in args[1].
        return 0;
    }
    }
    return -1;
}

bool ZObject::event(ZEvent *event)
{
    if (!event)
        return false;
    switch (event->type()) {
    case ZEvent::DeferredDelete:
        // Nothing may touch the object after this, including the caller of event().
        delete this;
        return true;
    case ZEvent::MetaCall:
        static_cast<ZMetaCallEvent *>(event)->run();
        return true;
    default:
        return false;
    }
}

void ZObject::connectNotify(const ZMetaMethod &) {}

void ZObject::disconnectNotify(const ZMetaMethod &) {}

void ZObject::setParent(ZObject *parent)
{
    if (parent == m_parent)
        return;
    // An object cannot own one of its ancestors: that would be a cycle.
    for (const ZObject *ancestor = parent; ancestor; ancestor = ancestor->m_parent) {
        // The walk starts at the new parent itself, so making an object its own parent is ignored
        // too.
        if (ancestor == this)
            return;
    }
    if (m_parent) {
        auto &siblings = m_parent->m_children;
        siblings.erase(std::find(siblings.begin(), siblings.end(), this));
    }
    m_parent = parent;
    if (m_parent)
        m_parent->m_children.push_back(this);
}

void ZObject::deleteLater()
{
    if (m_deleteLaterPosted || m_beingDestroyed)
        return;
    // Repeated calls post a single delete event, which keeps the object from being deleted twice.
    m_deleteLaterPosted = true;
    ZEventDispatcher::instance()->postEvent(this, std::make_unique<ZEvent>(ZEvent::DeferredDelete));
}

ZVariant ZObject::property(const char *name) const
{
    const int index = metaObject()->indexOfProperty(name);
    if (index < 0)
        return {};
    ZVariant value;
    void *args[] = {&value};
    if (const_cast<ZObject *>(this)->metacall(ZMetaObject::ReadProperty, index, args) < 0)
        return {};
    return value;
}

bool ZObject::setProperty(const char *name, const ZVariant &value)
{
    const int index = metaObject()->indexOfProperty(name);
    if (index < 0)
        return false;
    bool ok = false;
    void *args[] = {const_cast<ZVariant *>(&value), &ok};
    if (metacall(ZMetaObject::WriteProperty, index, args) < 0)
        return false;
    return ok;
}

bool ZObject::inherits(const char *className) const
{
    if (!className)
        return false;
    for (const ZMetaObject *mo = metaObject(); mo; mo = mo->superClass()) {
        if (std::strcmp(mo->className(), className) == 0)
            return true;
    }
    return false;
}

ZTrackingRecord *ZObject::trackingRecord() const
{
    if (!m_record) {
        m_record = new ZTrackingRecord; // the object's own hold, dropped in ~ZObject
        // A record first requested during destruction missed the destructor's marking, so it is
        // marked here.
        if (m_beingDestroyed)
            m_record->markDestroyed();
    }
    return m_record;
}

bool ZObject::disconnect(const ZConnection &connection)
{
    const auto node = connection.node();
    // A node without a signal has already been detached, so a second disconnect returns false.
    if (!node || !node->signal)
        return false;
    node->signal->detach(node.get());
    return true;
}

bool ZObject::disconnectSignal(ZSignalBase &signal, const ZObject *receiver)
{
    bool any = false;
    for (const auto &node : signal.connections()) {
        if (node->isConnected() && (!receiver || node->receiver == receiver)) {
            signal.detach(node.get());
            any = true;
        }
    }
    return any;
}

void ZObject::addInbound(const std::shared_ptr<ZConnectionNode> &node)
{
    // Drop entries of connections that ended elsewhere, so the list stays short.
    std::erase_if(m_inbound, [](const auto &weak) { return weak.expired(); });
    m_inbound.push_back(node);
}

void ZObject::removeInbound(const ZConnectionNode *node)
{
    // Expired entries are dropped in the same pass.
    std::erase_if(m_inbound, [node](const auto &weak) {
        const auto locked = weak.lock();
        return !locked || locked.get() == node;
    });
}
