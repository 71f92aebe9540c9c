#pragma once

/// \file
/// The answer to an asynchronous call, a shared handle: finished or not, the
/// reply's values or its error. Thread: the connection's.

#include <zu/core/ZExport.h>
#include <zu/core/ZVariant.h>
#include <zu/dbus/ZDBusError.h>

#include <memory>

class ZDBusPendingCallPrivate;

/// A method call on its way, a shared handle: copies are the same call. Its
/// reply is either an error or a list of arguments: basic values as themselves,
/// object paths as ZDBusObjectPath, anything else (structures, arrays, variants)
/// as a ZDBusArgument. When the last handle goes away before the reply, the call
/// is cancelled and its reply is dropped. To be told of the reply, hand it to a
/// ZDBusPendingCallWatcher. Thread: the connection's.
class ZU_DBUS_EXPORT ZDBusPendingCall
{
public:
    /// Another handle to the same call.
    ZDBusPendingCall(const ZDBusPendingCall &other) = default;
    /// Becomes a handle to `other`'s call.
    ZDBusPendingCall &operator=(const ZDBusPendingCall &other) = default;
    /// Drops the handle; the last one cancels a call still on its way.
    ~ZDBusPendingCall();

    /// A call that has already failed with `error` (a watcher still reports it
    /// from the event loop).
    static ZDBusPendingCall fromError(const ZDBusError &error);

    /// Whether the reply (or the failure) is there.
    bool isFinished() const;
    /// Blocks until the reply is there, serving only this connection meanwhile:
    /// other replies and signals that arrive are kept and reach their receivers
    /// from the loop later. Bounded by the call's timeout and by ZQuitRequest's
    /// deadline.
    void waitForFinished();
    /// Whether it finished with an error.
    bool isError() const;
    /// Whether it finished without an error.
    bool isValid() const;
    /// The error it finished with; invalid while unfinished or without one.
    ZDBusError error() const;
    /// The reply's arguments; empty while unfinished or after an error.
    const ZVariantList &replyArguments() const;
    /// Who answered: the unique name of the peer (so a call to a well-known
    /// name tells which instance of the service it reached), the bus daemon's
    /// name for an error the daemon made, empty while unfinished and for a
    /// failure made here.
    const ZString &replySender() const;

    /// The binding's own state of the call (for the binding and its tests).
    ZDBusPendingCallPrivate *d_func() const { return d.get(); }
    /// A handle to the binding's own state of a call; applications get calls from
    /// ZDBusAbstractInterface::asyncCallWithArgumentList.
    explicit ZDBusPendingCall(std::shared_ptr<ZDBusPendingCallPrivate> priv);

protected:
    /// The call's state, shared by its handles.
    std::shared_ptr<ZDBusPendingCallPrivate> d;
};
