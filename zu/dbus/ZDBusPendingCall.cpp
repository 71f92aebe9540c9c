/*
 * Forwards a handle's questions to the state it shares with its copies, so they all see the same
 * reply. The constructor replaces a null state with a failed one, which is why the methods use d
 * unchecked.
 */
#include "ZDBusPendingCallPrivate.h"

#include <zu/dbus/ZDBusPendingCall.h>

ZDBusPendingCall::ZDBusPendingCall(std::shared_ptr<ZDBusPendingCallPrivate> priv)
    : d(priv ? std::move(priv) : ZDBusPendingCallPrivate::failed(ZDBusError()))
{}

ZDBusPendingCall::~ZDBusPendingCall() = default;

ZDBusPendingCall ZDBusPendingCall::fromError(const ZDBusError &error)
{
    return ZDBusPendingCall(ZDBusPendingCallPrivate::failed(error));
}

bool ZDBusPendingCall::isFinished() const
{
    return d->isFinished();
}

void ZDBusPendingCall::waitForFinished()
{
    d->waitForFinished();
}

bool ZDBusPendingCall::isError() const
{
    // Until the call has finished, isError and isValid are both false.
    return d->isFinished() && d->error().isValid();
}

bool ZDBusPendingCall::isValid() const
{
    return d->isFinished() && !d->error().isValid();
}

ZDBusError ZDBusPendingCall::error() const
{
    return d->error();
}

const ZVariantList &ZDBusPendingCall::replyArguments() const
{
    return d->arguments();
}

const ZString &ZDBusPendingCall::replySender() const
{
    return d->sender();
}
