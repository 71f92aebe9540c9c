#include "ZDBusAbstractInterfacePrivate.h"
#include "ZDBusBasicPropertyReader.h"
#include "ZDBusConnectionPrivate.h"
#include "ZDBusErrorBuffer.h"
#include "ZDBusMessageCodec.h"
#include "ZDBusPathCheck.h"
#include "ZDBusSmallArray.h"
#include "ZDBusVariantCodec.h"

#include <zu/core/ZPointer.h>
#include <zu/core/ZSignal.h>
#include <zu/dbus/ZDBusAbstractInterface.h>

#include <cstring>
#include <string>

namespace {
const char *const InvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";

// A reference to a received message for as long as a posted call holds it;
// copyable, as the posted function object must be.
struct HeldMessage
{
    explicit HeldMessage(sd_bus_message *held) : message(sd_bus_message_ref(held)) {}
    HeldMessage(const HeldMessage &other) : message(sd_bus_message_ref(other.message)) {}
    HeldMessage &operator=(const HeldMessage &) = delete;
    ~HeldMessage() { sd_bus_message_unref(message); }
    sd_bus_message *message;
};

// A proxy is made for every position, with the same service and interface
// each time: the last names found valid on this thread are not checked again.
// The object path differs each time and is always checked.
bool isValidName(std::string &lastValid, const char *name, int (*check)(const char *))
{
    if (!lastValid.empty() && lastValid == name)
        return true;
    if (check(name) <= 0)
        return false;
    lastValid = name;
    return true;
}

ZDBusError checkNames(const ZString &service, const ZString &path, const char *interface)
{
    thread_local std::string lastService, lastInterface;
    if (!isValidName(lastService, service.c_str(), sd_bus_service_name_is_valid))
        return ZDBusError(InvalidArgs, ZString("Invalid service name: ") + service);
    if (!zIsValidObjectPath(path.toStdString()))
        return ZDBusError(InvalidArgs, ZString("Invalid object path: ") + path);
    if (!interface || !isValidName(lastInterface, interface, sd_bus_interface_name_is_valid))
        return ZDBusError(InvalidArgs, ZString("Invalid interface name: ") +
                                           ZString(interface ? interface : ""));
    return {};
}
} // namespace

ZDBusAbstractInterfacePrivate::ZDBusAbstractInterfacePrivate(ZDBusAbstractInterface *q,
                                                             const ZString &service,
                                                             const ZString &path,
                                                             const char *interface,
                                                             const ZDBusConnection &connection)
    : q(q), service(service), path(path), interface(interface ? interface : ""),
      connection(connection)
{
    takeNames(interface);
}

void ZDBusAbstractInterfacePrivate::takeNames(const char *interfaceName)
{
    nameError = checkNames(service, path, interfaceName);
    takeOwnerTracking();
}

void ZDBusAbstractInterfacePrivate::takeOwnerTracking()
{
    lastError = nameError;
    ownerCheckPending = false;
    if (nameError.isValid())
        return;
    if (!bus() || !bus()->isConnected()) {
        lastError = ZDBusConnectionPrivate::disconnectedError();
        return;
    }
    // The share is taken once and held for the service, whatever the path.
    if (!tracksOwner)
        bus()->refNameOwner(service);
    tracksOwner = true;
    // Not awaited for a proxy that nobody asks yet: the first call to the
    // service goes out before the answer is taken.
    const std::optional<ZString> owner = bus()->answeredNameOwner(service);
    if (!owner)
        ownerCheckPending = true;
    else if (owner->isEmpty())
        lastError = serviceUnknown();
}

ZDBusError ZDBusAbstractInterfacePrivate::serviceUnknown() const
{
    return ZDBusError("org.freedesktop.DBus.Error.ServiceUnknown",
                      ZString("The name ") + service + " has no owner");
}

void ZDBusAbstractInterfacePrivate::settleOwnerCheck()
{
    if (!ownerCheckPending)
        return;
    ownerCheckPending = false;
    // What the proxy had found when it was made, unless a failure since
    // has replaced it.
    if (!lastError.isValid() && bus()->answeredOwner(service).isEmpty())
        lastError = serviceUnknown();
}

void ZDBusAbstractInterfacePrivate::pointAt(const ZString &newPath)
{
    path = newPath; // into the storage the old path had
    // With the service and the interface found valid, only the path is new.
    if (nameError.isValid())
        nameError = checkNames(service, path, interface.c_str());
    else if (!zIsCheckedOrValidObjectPath(path.toStdString()))
        nameError = ZDBusError(InvalidArgs, ZString("Invalid object path: ") + path);
    takeOwnerTracking();
}

ZDBusAbstractInterfacePrivate::~ZDBusAbstractInterfacePrivate()
{
    m_subscriptions.clear(); // the matches go first
    if (tracksOwner)
        bus()->derefNameOwner(service);
}

ZDBusError ZDBusAbstractInterfacePrivate::callBlocker() const
{
    if (nameError.isValid())
        return nameError;
    if (!bus() || !bus()->isConnected())
        return ZDBusConnectionPrivate::disconnectedError();
    return {};
}

bool ZDBusAbstractInterfacePrivate::hasOwner() const
{
    return bus() && !bus()->nameOwner(service).isEmpty();
}

// Signals.

int ZDBusAbstractInterfacePrivate::signalIndex(const char *name)
{
    if (!name)
        return -1;
    if (m_lastSignalName && std::strcmp(name, m_lastSignalName) == 0)
        return m_lastSignalIndex;
    const ZMetaObject *meta = q->metaObject();
    const int index = meta ? meta->indexOfMethod(name) : -1;
    if (index < 0 || meta->method(index).kind() != ZMetaMethod::Signal)
        return -1;
    m_lastSignalName = meta->method(index).name();
    m_lastSignalIndex = index;
    return index;
}

void ZDBusAbstractInterfacePrivate::subscribe(const ZMetaMethod &signal)
{
    std::unique_ptr<Subscription> &sub = m_subscriptions[signal.methodIndex()];
    if (!sub) {
        sub = std::make_unique<Subscription>();
        sub->owner = this;
        sub->signal = signal;
    }
    if (++sub->connections > 1 || callBlocker().isValid())
        return;
    sd_bus_slot *slot = nullptr;
    const int r = sd_bus_match_signal_async(bus()->bus(), &slot, service.c_str(), path.c_str(),
                                            interface.c_str(), signal.name(), onSignal,
                                            onMatchInstalled, sub.get());
    if (r < 0)
        lastError = ZDBusErrorBuffer::fromErrno(r, "Cannot subscribe to the signal");
    else
        sub->match.reset(slot);
}

int ZDBusAbstractInterfacePrivate::onMatchInstalled(sd_bus_message *reply, void *userdata,
                                                    sd_bus_error *)
{
    // The AddMatch reply. Without this handler sd-bus closes the whole
    // connection when the daemon refuses a match (a full match table:
    // LimitsExceeded), which would take every proxy of the process with it.
    // A refusal instead stays this proxy's business: it is its lastError, and
    // its signal is not delivered.
    if (!sd_bus_message_is_method_error(reply, nullptr))
        return 0;
    auto *sub = static_cast<Subscription *>(userdata);
    const sd_bus_error *error = sd_bus_message_get_error(reply);
    sub->owner->lastError =
        error && error->name ? ZDBusError(error->name, ZString("Cannot subscribe to the signal: ") +
                                                           (error->message ? error->message : ""))
                             : ZDBusErrorBuffer::fromErrno(-sd_bus_message_get_errno(reply),
                                                           "Cannot subscribe to the signal");
    // Freeing the slot would send a RemoveMatch for this rule, and the daemon
    // would remove an equal rule of another proxy instead: the connection
    // keeps it until it closes. sd-bus still matches signals against it
    // locally, so it forgets this subscription, which may go before it.
    sd_bus_slot_set_userdata(sub->match.get(), nullptr);
    sub->owner->bus()->keepRefusedMatch(std::move(sub->match));
    return 0;
}

void ZDBusAbstractInterfacePrivate::unsubscribe(const ZMetaMethod &signal)
{
    const auto it = m_subscriptions.find(signal.methodIndex());
    if (it != m_subscriptions.end() && --it->second->connections <= 0)
        m_subscriptions.erase(it); // drops the match
}

void ZDBusAbstractInterfacePrivate::setPathReceiver(
    const ZMetaMethod &signal, ZDBusAbstractInterface::ObjectPathSignalReceiver receiver)
{
    const auto it = m_subscriptions.find(signal.methodIndex());
    const bool had = it != m_subscriptions.end() && it->second->pathReceiver;
    if (!receiver) {
        if (had) {
            it->second->pathReceiver.reset();
            unsubscribe(signal);
        }
        return;
    }
    if (!had)
        subscribe(signal);
    m_subscriptions[signal.methodIndex()]->pathReceiver =
        std::make_shared<const PathReceiverHolder>(PathReceiverHolder{std::move(receiver)});
}

bool ZDBusAbstractInterfacePrivate::isFromService(sd_bus_message *message,
                                                  const ZMetaMethod &signal) const
{
    // sd-bus does not check a well-known sender name on a daemon bus, and a
    // signal sent straight to us bypasses the daemon's matching: only the
    // current owner of the service is believed.
    // The names are compared as bytes: sd-bus accepts only valid names and
    // paths into a message, which are ASCII, so no text needs making.
    const char *sender = sd_bus_message_get_sender(message);
    const ZString owner = bus()->nameOwner(service);
    if (!sender || owner.isEmpty() || owner.toStdString() != sender)
        return false;
    const char *messagePath = sd_bus_message_get_path(message);
    const char *messageInterface = sd_bus_message_get_interface(message);
    const char *member = sd_bus_message_get_member(message);
    return messagePath && path.toStdString() == messagePath && messageInterface &&
           interface == messageInterface && member && std::strcmp(member, signal.name()) == 0;
}

int ZDBusAbstractInterfacePrivate::onSignal(sd_bus_message *message, void *userdata, sd_bus_error *)
{
    // Inside sd_bus_process: check and record, then emit from the loop.
    auto *sub = static_cast<Subscription *>(userdata);
    if (!sub)
        return 0; // a refused match, kept by the connection
    ZDBusAbstractInterfacePrivate *self = sub->owner;
    if (!self->isFromService(message, sub->signal))
        return 0;
    // The message itself waits for the loop, not a copy of its arguments: they
    // are read once, at delivery, straight into the declared types.
    self->post(sub->signal, message);
    return 0;
}

// The posted calls are dropped if the proxy is destroyed before the loop gets
// to them; the proxy owns this state, so it is alive whenever one runs.
void ZDBusAbstractInterfacePrivate::post(const ZMetaMethod &signal, sd_bus_message *message)
{
    const auto found = m_backlogs.find(signal.methodIndex());
    if (found == m_backlogs.end() || found->second.limit == 0) {
        zPostQueuedCall(
            q, [this, signal, held = HeldMessage(message)]() { deliver(signal, held.message); });
        return;
    }
    Backlog &waiting = found->second;
    if (waiting.size() >= waiting.limit) {
        // The oldest is superseded; the delivery posted takes the next.
        waiting.takeOldest();
        ++waiting.dropped;
    }
    waiting.push(ZDBusMessageHandle(sd_bus_message_ref(message)));
    postDelivery(signal.methodIndex());
}

void ZDBusAbstractInterfacePrivate::postDelivery(int methodIndex)
{
    Backlog &waiting = m_backlogs[methodIndex];
    if (waiting.deliveryPosted || waiting.empty())
        return;
    waiting.deliveryPosted = true;
    // By index rather than by ZMetaMethod: a call of this size is kept inside
    // the posted function object, which then allocates nothing.
    zPostQueuedCall(q, [this, methodIndex]() { deliverWaiting(methodIndex); });
}

void ZDBusAbstractInterfacePrivate::deliverWaiting(int methodIndex)
{
    Backlog &waiting = m_backlogs[methodIndex];
    waiting.deliveryPosted = false;
    if (waiting.empty())
        return;
    const ZDBusMessageHandle message = waiting.takeOldest();
    // The next delivery is posted before this one runs: it comes in a later
    // round of the loop, after its timers, and is dropped with the proxy if
    // the receiver deletes it meanwhile. What the receiver drops before then
    // is not delivered.
    postDelivery(methodIndex);
    deliver(q->metaObject()->method(methodIndex), message.get());
}

bool ZDBusAbstractInterfacePrivate::deliverOldest(int methodIndex)
{
    const auto found = m_backlogs.find(methodIndex);
    if (found == m_backlogs.end() || found->second.empty())
        return false;
    const ZDBusMessageHandle message = found->second.takeOldest();
    deliver(q->metaObject()->method(methodIndex), message.get());
    return true;
}

// The arguments in the declared types, one per element of `values` (as many
// as the signal declares); false when they are not exactly the declared ones
// (count, or a value that does not convert). Basic values are read straight
// from the message; anything else is looked at by its signature first and
// decoded into a value tree only when it can convert, within the codec's
// bound for the whole message.
bool ZDBusAbstractInterfacePrivate::readArguments(const ZMetaMethod &signal,
                                                  sd_bus_message *message,
                                                  std::span<ZVariant> values)
{
    if (sd_bus_message_rewind(message, 1) < 0)
        return false;
    std::size_t budget = ZDBusMessageCodec::DecodeLimit;
    for (std::size_t i = 0; i < values.size(); ++i) {
        int typeId = signal.parameterTypeId(static_cast<int>(i));
        if (typeId == ZMetaType::UnknownType)
            typeId = ZMetaType::type(signal.parameterType(static_cast<int>(i)));
        std::optional<ZDBusResult<ZVariant>> value =
            ZDBusBasicPropertyReader::readArgument(message, typeId);
        if (value && !value->ok())
            return false; // an argument that cannot be read or converted drops the signal
        if (value) {
            values[i] = std::move(value->value());
            continue;
        }
        ZDBusValue tree;
        if (!ZDBusVariantCodec::mayConvert(ZDBusMessageCodec::nextSignature(message), typeId) ||
            ZDBusMessageCodec::readOne(message, tree, budget) <= 0)
            return false;
        values[i] = ZDBusVariantCodec::toType(tree, typeId).valueOr({});
        if (!values[i].isValid())
            return false;
    }
    return sd_bus_message_peek_type(message, nullptr, nullptr) == 0;
}

bool ZDBusAbstractInterfacePrivate::readObjectPaths(sd_bus_message *message,
                                                    std::span<std::string_view> paths)
{
    if (sd_bus_message_rewind(message, 1) < 0)
        return false;
    const char *signature = sd_bus_message_get_signature(message, 1);
    if (!signature || std::strlen(signature) != paths.size() ||
        std::strspn(signature, "o") != paths.size())
        return false;
    for (std::string_view &path : paths) {
        const char *read = nullptr;
        if (sd_bus_message_read_basic(message, SD_BUS_TYPE_OBJECT_PATH, &read) <= 0 || !read)
            return false;
        path = read;
    }
    return true;
}

void ZDBusAbstractInterfacePrivate::deliver(const ZMetaMethod &signal, sd_bus_message *message)
{
    const auto found = m_subscriptions.find(signal.methodIndex());
    if (found == m_subscriptions.end() || !found->second->pathReceiver) {
        emitSignal(signal, message);
        return;
    }
    // Held here: the receiver, or a receiver of the signal before it, may
    // replace it or delete the proxy.
    const PathReceiver receiver = found->second->pathReceiver;
    if (found->second->connections > 1) {
        const ZPointer<ZDBusAbstractInterface> alive(q);
        emitSignal(signal, message);
        if (!alive)
            return;
    }
    deliverPaths(signal, message, receiver);
}

void ZDBusAbstractInterfacePrivate::deliverPaths(const ZMetaMethod &signal, sd_bus_message *message,
                                                 const PathReceiver &receiver)
{
    const int count = signal.parameterCount();
    if (count < 0)
        return;
    constexpr std::size_t InlineArguments = 8;
    ZDBusSmallArray<std::string_view, InlineArguments> paths(static_cast<std::size_t>(count));
    if (!readObjectPaths(message, paths.elements()))
        return;
    // The new path is usually where a proxy is pointed next.
    zNoteCheckedObjectPaths(paths.elements());
    receiver->receive(paths.elements());
}

void ZDBusAbstractInterfacePrivate::emitSignal(const ZMetaMethod &signal, sd_bus_message *message)
{
    const int count = signal.parameterCount();
    if (count < 0)
        return;
    // Signals have few arguments: up to this many, their values and the
    // pointers handed to the signal live on the stack.
    constexpr std::size_t InlineArguments = 8;
    ZDBusSmallArray<ZVariant, InlineArguments> values(static_cast<std::size_t>(count));
    if (!readArguments(signal, message, values.elements()))
        return;
    ZDBusSmallArray<void *, InlineArguments> pointers(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        pointers[i] = values[i].data();
    signal.invokeDirect(q, pointers.elements().data());
}
