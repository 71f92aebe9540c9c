/*
 * Lets a caller withdraw a pending portal request with an asynchronous Close and describes the
 * Response signal to the bus binding.
 */
#include "OrgFreedesktopPortalRequestInterface.h"

#include "TypedProperty.h"

using Request = OrgFreedesktopPortalRequestInterface;

const ZMetaObject &Request::staticMetaObject()
{
    // The argument types must match the signal's declaration in order: the code as uint32_t, then
    // the results. The results stay a raw argument, which PortalVarDict::fromArgument can decode.
    static const ZMetaObject meta =
        ZMetaObjectBuilder("OrgFreedesktopPortalRequestInterface",
                           &ZDBusAbstractInterface::staticMetaObject())
            .method("Close", &Request::Close)
            .signal("Response", &Request::Response, {busType<uint32_t>(), busType<ZDBusArgument>()},
                    {"response", "results"})
            .build();
    return meta;
}

Z_OBJECT_IMPL(OrgFreedesktopPortalRequestInterface, ZDBusAbstractInterface)

Request::OrgFreedesktopPortalRequestInterface(const ZString &service, const ZString &path,
                                              const ZDBusConnection &connection, ZObject *parent)
    : ZDBusAbstractInterface(service, path, staticInterfaceName(), connection, parent)
{}

Request::~OrgFreedesktopPortalRequestInterface() = default;

ZDBusPendingReply<> Request::Close()
{
    // An empty list, since Close takes no arguments; the pending reply carries no value either.
    return asyncCallWithArgumentList("Close", ZVariantList{});
}
