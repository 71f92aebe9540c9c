#pragma once

/// \file
/// The base of bus proxies: a service, path and interface on a connection;
/// asynchronous calls, synchronous property access by name, bus signals that
/// subscribe when connected, and lastError for what failed. A ZObject, usually
/// a child of its user. Thread: the connection's, the one that made it.

#include <zu/core/ZExport.h>
#include <zu/core/ZObject.h>
#include <zu/dbus/ZDBusConnection.h>
#include <zu/dbus/ZDBusError.h>
#include <zu/dbus/ZDBusPendingCall.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

class ZDBusAbstractInterfacePrivate;

/// The base of typed proxies for one interface of one object of a service.
///
/// A subclass declares in its meta-object its methods, signals (with parameter
/// type names) and properties (name, type name, access; read and written through
/// propertyReader()/propertyWriter()). Properties are then read and written by
/// name, synchronously, converted to and from the declared type. Connecting a
/// receiver to a declared signal subscribes to the bus signal of that name; the
/// last disconnect, or the proxy's end, unsubscribes. A bus signal is delivered
/// only when it comes from the current owner of the service name.
///
/// Thread: the proxy is used on the thread that made it, which is the
/// connection's; its signals and the answers to its calls come from that
/// thread's event loop. A ZObject, usually a child of its user.
class ZU_DBUS_EXPORT ZDBusAbstractInterface : public ZObject
{
    Z_OBJECT
public:
    /// Unsubscribes from the bus signals.
    ~ZDBusAbstractInterface() override;

    /// Whether calls can go out: connected, valid names and path, and the service
    /// has an owner now.
    bool isValid() const;
    /// The last failure of a property access made through the proxy, or of a call
    /// that could not be sent; invalid while none failed. A failure is kept until
    /// another replaces it. The errors of replies go to their pending calls.
    ZDBusError lastError() const;

    /// The service's bus name.
    const ZString &service() const;
    /// The object path.
    const ZString &path() const;
    /// Points the proxy at another object of the same service and interface:
    /// afterwards it is what a new proxy for `path` would be (isValid,
    /// lastError). For a user that reads object after object of one kind (a
    /// new one for every update), where a new proxy each time costs more than
    /// the reads. Refused (false, nothing changed) while a bus signal of the
    /// proxy is connected: its match names the old path.
    bool setPath(const ZString &path);
    /// The interface's name.
    const char *interface() const;
    /// The connection it uses.
    ZDBusConnection connection() const;

    /// Calls `method` with `args` and returns at once; the reply comes through the
    /// pending call, from the event loop. A call that cannot be sent (not
    /// connected, an argument without a bus form) is a pending call that failed,
    /// reported from the event loop like any other, and sets lastError().
    ZDBusPendingCall asyncCallWithArgumentList(const ZString &method, const ZVariantList &args);
    /// For setCallTimeout(): calls that wait for their reply however long it takes.
    static constexpr std::chrono::milliseconds NoCallTimeout = std::chrono::milliseconds::max();
    /// The timeout of the asynchronous calls that the proxy sends from now on:
    /// zero, the default, the connection's method-call timeout; NoCallTimeout,
    /// none: the reply is awaited until it comes, the watcher goes (which
    /// cancels the call) or the connection closes, and the bus answers for a
    /// service that leaves without replying. For a service that holds a call
    /// until something outside it happens and then completes it, when a late
    /// completion would be lost after a timeout.
    void setCallTimeout(std::chrono::milliseconds timeout);

    /// Synchronous org.freedesktop.DBus.Properties access, as declared in the
    /// meta-object: blocks until the service answers (or the connection's timeout,
    /// or ZQuitRequest's deadline). A failed read or conversion gives an invalid
    /// variant and sets lastError().
    ZVariant internalPropGet(const char *name, int typeId) const;
    /// Writes the declared property `name`, blocking like internalPropGet(); false,
    /// with lastError(), when the write failed.
    bool internalPropSet(const char *name, const ZVariant &value, int typeId);
    /// Several declared properties, each converted to its declared type, their
    /// reads all sent (in the order given) before any reply is awaited, so that
    /// the round trips overlap. One value per name, invalid where the read or
    /// the conversion failed, with the reason at the same index of `errors`.
    std::vector<ZVariant> internalPropGetAll(std::span<const char *const> names,
                                             std::vector<ZDBusError> *errors = nullptr) const;
    /// The same reads of declared properties named by their index in this
    /// proxy's meta-object (ZMetaObject::indexOfProperty, found once by a
    /// caller that reads the same properties of object after object), into
    /// the caller's storage: one value and one error for each index, sizes
    /// equal. No name is looked up and nothing is allocated for the results.
    void internalPropGetAll(std::span<const int> propertyIndices, std::span<ZVariant> values,
                            std::span<ZDBusError> errors) const;
    /// What readPlainProperties() makes of one property's value.
    enum class PlainForm : uint8_t
    {
        /// A double: the value converted to the declared type, as
        /// internalPropGet() converts it, then to double. For a property
        /// declared as double, any numeric bus type; a boolean is none.
        Number,
        /// The two members of a structure (tt): the value converted to the
        /// declared type, a registered type whose bus form is (tt).
        Pair
    };
    /// One property that readPlainProperties() reads: its index in this
    /// proxy's meta-object (ZMetaObject::indexOfProperty) and its form.
    struct PlainProperty
    {
        /// The property's index in the proxy's meta-object.
        int index = -1;
        /// What its value is read as.
        PlainForm form = PlainForm::Number;
    };
    /// The answer of one read of readPlainProperties().
    struct PlainValue
    {
        /// PlainForm::Number: the value.
        double number = 0.0;
        /// PlainForm::Pair: the first member.
        uint64_t first = 0;
        /// PlainForm::Pair: the second member.
        uint64_t second = 0;
        /// Why there is no value, as internalPropGetAll() gives it; empty when
        /// there is one.
        std::optional<ZDBusError> failure;
    };
    /// Reads the properties of `plan` of each object at `paths` (objects of
    /// this proxy's service and interface; the proxy's own path need not be
    /// among them), all sent before any reply is awaited, in one wait that
    /// internalPropGetAll()'s bound limits. The answer for plan entry `i` of
    /// `paths[p]` goes to `answers[p * plan.size() + i]`; answers beyond
    /// what `answers` holds are not read. Each reply in its plain form (a
    /// variant of one double, or of one (tt)) is decoded straight into its
    /// answer; any other gives what internalPropGet() would give, converted
    /// as the form says. For a user that reads the same few numbers of
    /// object after object, or of several objects at once: no variant and
    /// no error is made for an answer that has its value. lastError() is the
    /// last failure, as after internalPropGetAll().
    void readPlainProperties(std::span<const ZString> paths, std::span<const PlainProperty> plan,
                             std::span<PlainValue> answers) const;
    /// Bounds each synchronous property access of the proxy (the reads of one
    /// internalPropGetAll() share one bound) by `timeout` where that is
    /// shorter than the connection's method-call timeout; zero, the default:
    /// the connection's alone. For a user whose reads must not hold its thread
    /// for long when a peer leaves one unanswered. A read that is not answered
    /// in time fails with "org.freedesktop.DBus.Error.NoReply".
    void setPropertyTimeout(std::chrono::milliseconds timeout);

    /// For a declared signal that reports the current state, so that a newer
    /// arrival makes the older ones pointless: at most `limit` arrivals wait
    /// for the event loop at any time, and when another comes, the oldest
    /// waiting one is dropped and counted. 0 (the default): every one waits.
    void setSignalBacklogLimit(const char *signal, std::size_t limit);
    /// How many arrivals of `signal` were dropped since the last call.
    std::size_t takeDroppedSignalCount(const char *signal);
    /// With a backlog limit on `signal`: drops every arrival that waits for the
    /// event loop but the newest, counted as dropped. For a user that has just
    /// learnt that what it handled came too late, so that the arrivals
    /// superseded meanwhile are not handled one by one.
    void dropSupersededSignals(const char *signal);

    /// Receives one arrival of a declared signal whose arguments are all object
    /// paths: argument i is `paths[i]`, as the bus checked it (a valid object
    /// path), not copied, and valid only during the call.
    using ObjectPathSignalReceiver = std::function<void(std::span<const std::string_view> paths)>;
    /// For a frequent signal of object paths whose user compares or keeps only
    /// what it needs: `receiver` is given every arrival of the declared signal
    /// `signal` that a connection to the signal is given (from the current owner
    /// of the service, in order, within the backlog limit, one per round of the
    /// event loop), its paths unconverted instead of a ZDBusObjectPath per
    /// argument. One receiver per signal, beside any connections; it subscribes
    /// as a connection does, lives with the proxy or until replaced, and an
    /// empty one unsubscribes. False, with nothing changed, when `signal` is not
    /// a declared signal whose parameters are all ZDBusObjectPath.
    bool setObjectPathSignalReceiver(const char *signal, ObjectPathSignalReceiver receiver);
    /// With a backlog limit on `signal`: delivers its oldest waiting arrival
    /// now, as the event loop would have (the delivery posted for it finds it
    /// gone, or takes the next); false when none waits. For a user that
    /// handles the arrivals of several proxies together, such as reads that
    /// go out in one wait.
    bool deliverWaitingSignal(const char *signal);

    /// The reader that a subclass's meta-object gives its properties: they are then
    /// read over the bus by name.
    static ZMetaProperty::Reader propertyReader();
    /// The writer that a subclass's meta-object gives its writable properties.
    static ZMetaProperty::Writer propertyWriter();

protected:
    /// A proxy for `interface` of the object `path` of `service` on `connection`,
    /// owned by `parent`. Nothing is sent until it is used.
    ZDBusAbstractInterface(const ZString &service, const ZString &path, const char *interface,
                           const ZDBusConnection &connection, ZObject *parent);

    /// Subscribes to the bus signal with the first connection to a declared signal.
    void connectNotify(const ZMetaMethod &signal) override;
    /// Unsubscribes with the last disconnection.
    void disconnectNotify(const ZMetaMethod &signal) override;

private:
    std::unique_ptr<ZDBusAbstractInterfacePrivate> d;
};
