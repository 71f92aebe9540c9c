#include "ReplyObjectPath.h"

#include <zu/dbus/ZDBusArgument.h>

ZDBusObjectPath objectPathFromReplyArgument(const ZVariant &argument)
{
    ZDBusObjectPath path;
    if (argument.userType() == ZMetaTypeId<ZDBusArgument>::id()) {
        // A copy, so that reading moves its own cursor, not the one of the reply.
        const ZDBusArgument raw = *static_cast<const ZDBusArgument *>(argument.constData());
        raw >> path;
        return path;
    }
    if (argument.userType() == ZMetaTypeId<ZDBusObjectPath>::id())
        return *static_cast<const ZDBusObjectPath *>(argument.constData());
    const ZVariant converted = argument.converted(ZMetaTypeId<ZDBusObjectPath>::id());
    if (converted.isValid())
        path = *static_cast<const ZDBusObjectPath *>(converted.constData());
    return path;
}
