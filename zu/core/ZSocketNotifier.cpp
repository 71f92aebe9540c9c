#include <zu/core/ZSocketNotifier.h>

#include <poll.h>

const ZMetaObject &ZSocketNotifier::staticMetaObject()
{
    static const ZMetaObject metaObject =
        ZMetaObjectBuilder("ZSocketNotifier", &ZObject::staticMetaObject())
            .signal("activated", &ZSocketNotifier::activated, {"int"}, {"socket"})
            .build();
    return metaObject;
}

Z_OBJECT_IMPL(ZSocketNotifier, ZObject)

ZSocketNotifier::ZSocketNotifier(int fd, Type type, ZObject *parent)
    : ZObject(parent), m_fd(fd), m_type(type)
{
    ZEventDispatcher::instance()->addSource(this);
}

ZSocketNotifier::~ZSocketNotifier()
{
    ZEventDispatcher::instance()->removeSource(this);
}

short ZSocketNotifier::events()
{
    return m_type == Read ? POLLIN : POLLOUT;
}

void ZSocketNotifier::dispatch(short revents)
{
    if (!m_enabled)
        return;
    if (revents & POLLNVAL) {
        // The descriptor is not open: poll would report it at once, every time.
        m_enabled = false;
        return;
    }
    // A hang-up or an error is reported too: the next read or write shows which.
    const auto wanted = static_cast<short>(events() | POLLHUP | POLLERR);
    if (revents & wanted)
        activated.emit(m_fd);
}
