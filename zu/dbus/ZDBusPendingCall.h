#pragma once

// The answer to an asynchronous call, a shared handle: finished or not, the
// reply's values or its error. Thread: the connection's.

#include <zu/core/ZExport.h>
#include <zu/core/ZVariant.h>
#include <zu/dbus/ZDBusError.h>

#include <memory>

class ZDBusPendingCallPrivate;

// A method call on its way, a shared handle. Its reply is either an error or a
// list of arguments: basic values as themselves, object paths as ZDBusObjectPath,
// anything else (structures, arrays, variants) as a ZDBusArgument.
// When the last handle goes away before the reply, the call is cancelled.
class ZU_DBUS_EXPORT ZDBusPendingCall
{
public:
    ZDBusPendingCall(const ZDBusPendingCall &other) = default;
    ZDBusPendingCall &operator=(const ZDBusPendingCall &other) = default;
    ~ZDBusPendingCall();

    // A call that has already failed (it is still reported from the event loop).
    static ZDBusPendingCall fromError(const ZDBusError &error);

    bool isFinished() const;
    // Blocks until the reply is there, serving only this connection meanwhile.
    void waitForFinished();
    bool isError() const; // finished with an error
    bool isValid() const; // finished without an error
    ZDBusError error() const;
    const ZVariantList &replyArguments() const;
    // Who answered: the unique name of the peer (so a call to a well-known
    // name tells which instance of the service it reached), the bus daemon's
    // name for an error the daemon made, empty while unfinished and for a
    // failure made here.
    const ZString &replySender() const;

    ZDBusPendingCallPrivate *d_func() const { return d.get(); }
    explicit ZDBusPendingCall(std::shared_ptr<ZDBusPendingCallPrivate> priv);

protected:
    std::shared_ptr<ZDBusPendingCallPrivate> d;
};
