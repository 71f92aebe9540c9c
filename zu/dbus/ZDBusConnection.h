#pragma once

/// \file
/// A bus connection, a shared handle (copies are the same connection);
/// systemBus() is one per process, attached to the event loop of the thread
/// that first asks for it. Thread: that thread.

#include <zu/core/ZExport.h>
#include <zu/core/ZString.h>
#include <zu/dbus/ZDBusError.h>

#include <memory>

class ZDBusConnectionPrivate;

/// A bus connection, a shared handle. systemBus() is one connection per process,
/// opened on first use on the calling thread's event loop; it honours
/// DBUS_SYSTEM_BUS_ADDRESS. When the bus goes away, every pending call fails
/// with an error reply, later calls fail at once, and the loop goes idle.
class ZU_DBUS_EXPORT ZDBusConnection
{
public:
    /// The system bus: one connection per process, opened on first use on the
    /// calling thread's event loop and kept to the end of the process.
    /// DBUS_SYSTEM_BUS_ADDRESS chooses another bus. A bus that cannot be reached
    /// gives a connection that is not connected; it is not tried again.
    static ZDBusConnection systemBus();
    /// The session bus, the same way (DBUS_SESSION_BUS_ADDRESS).
    static ZDBusConnection sessionBus();

    /// Whether the connection is up; false for good once the bus is lost.
    bool isConnected() const;
    /// Why the connection failed or was lost; invalid while it is up.
    ZDBusError lastError() const;
    /// The connection's unique name (":1.42"); empty when not connected.
    ZString baseService() const;

    /// Writes out everything queued (a Stop sent just before exit reaches the
    /// service), waiting at most `timeoutMs` for a bus that takes nothing in.
    /// False when something is left queued: lastError() then says why.
    bool flush(int timeoutMs = 1000);

    /// The current unique owner of a well-known name that a live proxy uses,
    /// kept current by NameOwnerChanged; empty when the name has no owner. A
    /// proxy asks the bus for its service's owner without waiting for the
    /// answer; asked before that answer has come, this waits for it.
    ZString nameOwner(const ZString &name) const;
    /// Whether the bus daemon starts `name` on demand (one call to the daemon);
    /// false when it does not or cannot tell.
    bool isActivatable(const ZString &name) const;

    /// A handle to the binding's own connection state (the binding and its tests
    /// make connections; applications take systemBus() or sessionBus()).
    explicit ZDBusConnection(std::shared_ptr<ZDBusConnectionPrivate> priv);

private:
    /// The binding's own parts reach the connection's state; so do the
    /// binding's tests, through a class that only they define.
    friend class ZDBusAbstractInterfacePrivate;
    friend class ZDBusServiceWatcher;
    friend class ZDBusTestAccess;
    ZDBusConnectionPrivate *d_func() const { return d.get(); }

    std::shared_ptr<ZDBusConnectionPrivate> d;
};
