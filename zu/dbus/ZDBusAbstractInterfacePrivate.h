#pragma once

#include "ZDBusHandle.h"
#include "ZDBusSignalBacklog.h"
#include "ZDBusValue.h"

#include <zu/core/ZMetaObject.h>
#include <zu/dbus/ZDBusAbstractInterface.h>
#include <zu/dbus/ZDBusConnection.h>
#include <zu/dbus/ZDBusError.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class ZDBusConnectionPrivate;

// A proxy's state: its names, whether they are valid, its share in the owner
// tracking of its service, and one bus match per subscribed signal.
class ZDBusAbstractInterfacePrivate
{
public:
    ZDBusAbstractInterfacePrivate(ZDBusAbstractInterface *q, const ZString &service,
                                  const ZString &path, const char *interface,
                                  const ZDBusConnection &connection);
    ~ZDBusAbstractInterfacePrivate();
    ZDBusAbstractInterfacePrivate(const ZDBusAbstractInterfacePrivate &) = delete;
    ZDBusAbstractInterfacePrivate &operator=(const ZDBusAbstractInterfacePrivate &) = delete;

    ZDBusConnectionPrivate *bus() const { return connection.d_func(); }
    // Why no call can be made now; an invalid error when one can.
    ZDBusError callBlocker() const;
    bool hasOwner() const;

    void subscribe(const ZMetaMethod &signal);
    void unsubscribe(const ZMetaMethod &signal);
    // The signal's receiver of unconverted object paths, which counts as one
    // connection while it is set; an empty one takes it away.
    void setPathReceiver(const ZMetaMethod &signal,
                         ZDBusAbstractInterface::ObjectPathSignalReceiver receiver);
    bool hasSubscriptions() const { return !m_subscriptions.empty(); }
    // The proxy now names the object at `newPath`: its names are checked and
    // its errors set as a new proxy's would be.
    void pointAt(const ZString &newPath);

    // A signal's arguments in its declared types, one per element of
    // `values`; false when they are not exactly the declared ones. Public for
    // the binding's fuzzer, which feeds it any message.
    static bool readArguments(const ZMetaMethod &signal, sd_bus_message *message,
                              std::span<ZVariant> values);
    // The object paths of a signal as sd-bus reads them (it checks each one),
    // one per element of `paths`, pointing into the message; false unless the
    // arguments are exactly that many object paths, as readArguments would
    // find for as many declared ZDBusObjectPath parameters.
    static bool readObjectPaths(sd_bus_message *message, std::span<std::string_view> paths);

    // The method index of the declared signal `name`, -1 when there is none.
    // The last one found is kept: a user asks by name with every arrival.
    int signalIndex(const char *name);

    // Bounded waiting of one signal's arrivals, by method index; each waiting
    // message has one posted delivery.
    using Backlog = ZDBusSignalBacklog;
    Backlog &backlog(int methodIndex) { return m_backlogs[methodIndex]; }
    // Delivers the oldest waiting arrival of a backlog now; false when none
    // waits. Its posted delivery stays and takes the next, if any.
    bool deliverOldest(int methodIndex);

    ZDBusAbstractInterface *q;
    ZString service;
    ZString path;
    std::string interface;
    ZDBusConnection connection;
    ZDBusError lastError; // read through settleOwnerCheck()
    ZDBusError nameError; // invalid names: fixed until the path changes
    bool tracksOwner = false;
    // Made (or pointed) while the bus had not yet said who owns the
    // service: lastError says ServiceUnknown once the answer is taken.
    bool ownerCheckPending = false;
    void settleOwnerCheck();
    // The bound of each synchronous property access; zero: the connection's.
    std::chrono::steady_clock::duration propertyTimeout{};
    // The timeout of asynchronous calls in sd-bus's terms: 0, the
    // connection's; UINT64_MAX, none.
    uint64_t callTimeoutUsec = 0;

    // One entry of a plan of readPlainProperties() as it is read: the
    // declared property (no name: none), and whether a reply in its plain
    // form may be decoded straight.
    struct PlannedRead
    {
        const char *name = nullptr;
        int typeId = 0;
        ZDBusAbstractInterface::PlainForm form = ZDBusAbstractInterface::PlainForm::Number;
        bool direct = false;
    };
    // The plan last read in the plain form and what it was made into, kept
    // (lastPlan not empty) when it can be used again: a user reads the same
    // few properties object after object, and looking them up in the
    // meta-object for every read costs as much as decoding their values.
    std::vector<ZDBusAbstractInterface::PlainProperty> lastPlan;
    std::vector<PlannedRead> lastPlanned;

private:
    // Checks the names and takes the proxy's share in the owner tracking
    // (once); lastError as a new proxy has it.
    void takeNames(const char *interfaceName);
    // With the names checked: the share in the owner tracking, lastError.
    void takeOwnerTracking();
    ZDBusError serviceUnknown() const;

    // A class of the binding's own around it, so that its shared state is
    // none of the library's exported symbols.
    struct PathReceiverHolder
    {
        ZDBusAbstractInterface::ObjectPathSignalReceiver receive;
    };
    using PathReceiver = std::shared_ptr<const PathReceiverHolder>;

    struct Subscription
    {
        ZDBusAbstractInterfacePrivate *owner = nullptr;
        ZMetaMethod signal;
        int connections = 0; // the receiver of paths counts as one
        // Shared with a delivery in progress, which the receiver may replace.
        PathReceiver pathReceiver;
        ZDBusSlotHandle match;
    };

    static int onSignal(sd_bus_message *message, void *userdata, sd_bus_error *);
    static int onMatchInstalled(sd_bus_message *reply, void *userdata, sd_bus_error *);
    bool isFromService(sd_bus_message *message, const ZMetaMethod &signal) const;
    void post(const ZMetaMethod &signal, sd_bus_message *message);
    void postDelivery(int methodIndex);
    void deliverWaiting(int methodIndex);
    void deliver(const ZMetaMethod &signal, sd_bus_message *message);
    void emitSignal(const ZMetaMethod &signal, sd_bus_message *message);
    static void deliverPaths(const ZMetaMethod &signal, sd_bus_message *message,
                             const PathReceiver &receiver);

    std::map<int, std::unique_ptr<Subscription>> m_subscriptions; // by method index
    std::map<int, Backlog> m_backlogs;                            // by method index
    const char *m_lastSignalName = nullptr;                       // the meta-object's own text
    int m_lastSignalIndex = -1;
};
