/*
 * Ends a portal session with an asynchronous Close and describes to the bus binding the Closed
 * signal, which reports an end from the portal's side.
 */
#include "OrgFreedesktopPortalSessionInterface.h"

#include "TypedProperty.h"

using Session = OrgFreedesktopPortalSessionInterface;

const ZMetaObject &Session::staticMetaObject()
{
    // Closed has one argument, so one type and one name. It is declared as a raw argument to match
    // the signal's type in the class.
    static const ZMetaObject meta =
        ZMetaObjectBuilder("OrgFreedesktopPortalSessionInterface",
                           &ZDBusAbstractInterface::staticMetaObject())
            .method("Close", &Session::Close)
            .signal("Closed", &Session::Closed, {busType<ZDBusArgument>()}, {"details"})
            .build();
    return meta;
}

Z_OBJECT_IMPL(OrgFreedesktopPortalSessionInterface, ZDBusAbstractInterface)

Session::OrgFreedesktopPortalSessionInterface(const ZString &service, const ZString &path,
                                              const ZDBusConnection &connection, ZObject *parent)
    : ZDBusAbstractInterface(service, path, staticInterfaceName(), connection, parent)
{}

Session::~OrgFreedesktopPortalSessionInterface() = default;

ZDBusPendingReply<> Session::Close()
{
    // The object path given at construction selects the session, so the call itself needs no
    // arguments.
    return asyncCallWithArgumentList("Close", ZVariantList{});
}
