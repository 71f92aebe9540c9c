/*
 * Carries out a bus proxy's work on sd-bus: method calls, property reads and writes, and signal
 * subscriptions, addressed by the service, path and interface kept in d. Calls and property
 * operations first ask d for a blocker, an error that rules out sending; then they build a
 * message, send it and decode what comes back. Their failures are recorded in d->lastError, which
 * const reads therefore change too. Batched reads build all requests first, wait for them together
 * and pair replies with requests by order alone. The signal functions turn a name into a method
 * index and work on the state that d keeps for it, while connectNotify and disconnectNotify tie
 * subscriptions to the connections of the proxy's signals.
 */
#include "ZDBusAbstractInterfacePrivate.h"
#include "ZDBusBlockingWait.h"
#include "ZDBusConnectionPrivate.h"
#include "ZDBusErrorBuffer.h"
#include "ZDBusMessageCodec.h"
#include "ZDBusPendingCallPrivate.h"
#include "ZDBusPropertyReply.h"
#include "ZDBusSmallArray.h"
#include "ZDBusVariantCodec.h"

#include <zu/dbus/ZDBusAbstractInterface.h>
#include <zu/dbus/ZDBusArgument.h>

#include <algorithm>
#include <utility>

namespace {
const char *const PropertiesInterface = "org.freedesktop.DBus.Properties";
// Names the errors made on this side, without asking the peer: a malformed method name, an
// argument or value with no bus form, a property that is not declared.
const char *const InvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";

// A signal that a proxy class declares (not one of ZObject's or of this base).
bool isBusSignal(const ZMetaMethod &signal)
{
    const ZMetaObject *declaring = signal.enclosingMetaObject();
    const ZMetaObject *base = &ZDBusAbstractInterface::staticMetaObject();
    // The base has to be ruled out here, because the walk below starts at the declaring class and
    // would accept the base at its first step.
    if (!signal.isValid() || signal.kind() != ZMetaMethod::Signal || declaring == base)
        return false;
    // Starts at the declaring class, so a signal from any level of a proxy hierarchy is accepted.
    // One declared by ZObject is not: the walk from there goes upwards and never meets the base.
    for (const ZMetaObject *meta = declaring; meta; meta = meta->superClass()) {
        if (meta == base)
            return true;
    }
    return false;
}

// Falls back to a lookup by type name when the property carries no id. The lookup is made at the
// time of use, so a type registered after the meta object was built can still be found. The result
// may still be UnknownType.
int resolvedTypeId(const ZMetaProperty &property)
{
    const int id = property.typeId();
    return id != ZMetaType::UnknownType ? id : ZMetaType::type(property.typeName());
}
} // namespace

const ZMetaObject &ZDBusAbstractInterface::staticMetaObject()
{
    // Must stay a single object: isBusSignal recognises the base by comparing addresses, not
    // names.
    static const ZMetaObject meta =
        ZMetaObjectBuilder("ZDBusAbstractInterface", &ZObject::staticMetaObject()).build();
    return meta;
}

Z_OBJECT_IMPL(ZDBusAbstractInterface, ZObject)

ZDBusAbstractInterface::ZDBusAbstractInterface(const ZString &service, const ZString &path,
                                               const char *interface,
                                               const ZDBusConnection &connection, ZObject *parent)
    : ZObject(parent)
{
    // Proxies declare properties and signals of these types by name.
    ZMetaTypeId<ZDBusObjectPath>::id();
    ZMetaTypeId<ZDBusArgument>::id();
    // d is null until this assignment, which is why connectNotify and disconnectNotify test it
    // before use.
    d = std::make_unique<ZDBusAbstractInterfacePrivate>(this, service, path, interface, connection);
}

// Defined here, where the private class is complete, as destroying d requires. The signals of
// subclasses are gone by now, and ~ZSignalBase does not call disconnectNotify, so those
// connections end without an unsubscribe for each.
ZDBusAbstractInterface::~ZDBusAbstractInterface() = default;

bool ZDBusAbstractInterface::isValid() const
{
    // The owner is asked about only when nothing blocks calls.
    return !d->callBlocker().isValid() && d->hasOwner();
}

ZDBusError ZDBusAbstractInterface::lastError() const
{
    // Has to come before the read, so that an error recorded by the check is part of the answer.
    d->settleOwnerCheck();
    return d->lastError;
}

const ZString &ZDBusAbstractInterface::service() const
{
    return d->service;
}

const ZString &ZDBusAbstractInterface::path() const
{
    return d->path;
}

bool ZDBusAbstractInterface::setPath(const ZString &path)
{
    // With subscriptions in place the path stays as it is and the caller gets false. Receivers
    // must be disconnected before the proxy can be pointed at another object.
    if (d->hasSubscriptions())
        return false;
    d->pointAt(path);
    return true;
}

const char *ZDBusAbstractInterface::interface() const
{
    // The pointer belongs to the string in d, so it must not be used after the proxy is destroyed.
    return d->interface.c_str();
}

ZDBusConnection ZDBusAbstractInterface::connection() const
{
    return d->connection;
}

ZDBusPendingCall ZDBusAbstractInterface::asyncCallWithArgumentList(const ZString &method,
                                                                   const ZVariantList &args)
{
    ZDBusError blocker = d->callBlocker();
    // Tested only when nothing else blocks, so an existing blocker stays the reported error. The
    // check returns a positive number for a valid name; "Get-Name", for example, fails because a
    // member name may not contain a hyphen.
    if (!blocker.isValid() && sd_bus_member_name_is_valid(method.c_str()) <= 0)
        blocker = ZDBusError(InvalidArgs, ZString("Invalid method name: ") + method);
    if (blocker.isValid()) {
        d->lastError = blocker;
        // The failure comes back as a pending call that already holds its error, so callers handle
        // it the same way as one that arrives later.
        return ZDBusPendingCall::fromError(blocker);
    }
    sd_bus_message *raw = nullptr;
    int r = sd_bus_message_new_method_call(d->bus()->bus(), &raw, d->service.c_str(),
                                           d->path.c_str(), d->interface.c_str(), method.c_str());
    // Takes ownership before r is tested, so that each return below releases the message,
    // including one whose arguments are half written.
    ZDBusMessageHandle call(raw);
    if (r < 0) {
        d->lastError = ZDBusErrorBuffer::fromErrno(r, "Cannot make the call");
        return ZDBusPendingCall::fromError(d->lastError);
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        // One variant may turn into several bus values, which are written one after another. Two
        // arguments that give two values and one value make three on the bus; the error text below
        // still counts positions in args, not on the bus.
        const ZDBusResult<std::vector<ZDBusValue>> values = ZDBusVariantCodec::fromVariant(args[i]);
        bool ok = values.ok();
        // Starting from ok keeps value() from being touched when the conversion failed, and stops
        // at the first value that cannot be written.
        for (std::size_t v = 0; ok && v < values.value().size(); ++v)
            ok = ZDBusMessageCodec::write(call.get(), values.value()[v]) >= 0;
        if (!ok) {
            // Null for an invalid variant, hence the substitute text in the message.
            const char *type = args[i].typeName();
            d->lastError = ZDBusError(InvalidArgs, ZString("Cannot send argument ") +
                                                       ZString::number(static_cast<long long>(i)) +
                                                       " of type " + (type ? type : "invalid"));
            return ZDBusPendingCall::fromError(d->lastError);
        }
    }
    ZDBusPendingCall pending(ZDBusPendingCallPrivate::send(d->bus()->shared_from_this(), call.get(),
                                                           d->callTimeoutUsec));
    if (pending.isError()) // not sent at all: the same failure as the ones above
        d->lastError = pending.error();
    return pending;
}

namespace {
// A Properties.Get of `name` on the object at `path` (the proxy's own unless
// given); null with `failure` set when it cannot be made.
ZDBusMessageHandle propertyGet(const ZDBusAbstractInterfacePrivate &d, const char *name,
                               ZDBusError &failure, const char *path = nullptr)
{
    sd_bus_message *raw = nullptr;
    // Another path lets readPlainProperties read many objects through one proxy without calling
    // setPath, which would be refused while signals are subscribed.
    int r =
        sd_bus_message_new_method_call(d.bus()->bus(), &raw, d.service.c_str(),
                                       path ? path : d.path.c_str(), PropertiesInterface, "Get");
    ZDBusMessageHandle call(raw);
    // The message is addressed to the Properties interface; the proxy's own interface travels as
    // the first argument and says whose property is meant.
    if (r >= 0)
        r = sd_bus_message_append(call.get(), "ss", d.interface.c_str(), name);
    if (r < 0) {
        failure = ZDBusErrorBuffer::fromErrno(r, "Cannot make the property read");
        return nullptr;
    }
    return call;
}

// Why a Get failed (its result `r`), the peer's error among the reasons.
ZDBusError readFailure(const ZDBusAbstractInterfacePrivate &d, int r, const ZDBusErrorBuffer &error)
{
    // A lost connection takes precedence over r and the error buffer, so the caller sees the
    // disconnection instead of its side effect on this one read.
    return d.bus()->isConnected() ? error.toError(r, "Cannot read the property")
                                  : ZDBusConnectionPrivate::disconnectedError();
}

// The value of a Get's reply in the type `typeId`, into `result`, which is
// left invalid, with `failure` set, when the call failed (result `r`) or the
// value does not convert. Assigned in place: the value is moved once less
// than a returned one would be, for every read.
void propertyValue(const ZDBusAbstractInterfacePrivate &d, const char *name, int typeId, int r,
                   const ZDBusErrorBuffer &error, sd_bus_message *reply, ZDBusError &failure,
                   ZVariant &result)
{
    // On failure result is not written to, so callers must pass in an invalid variant for the
    // failure to show in the value as well.
    if (r < 0)
        failure = readFailure(d, r, error);
    else
        ZDBusPropertyReply::declared(reply, name, typeId, failure, result);
}
} // namespace

ZVariant ZDBusAbstractInterface::internalPropGet(const char *name, int typeId) const
{
    const ZDBusError blocker = d->callBlocker();
    if (blocker.isValid()) {
        d->lastError = blocker;
        return {};
    }
    const ZDBusMessageHandle call = propertyGet(*d, name, d->lastError);
    if (!call)
        return {};
    ZDBusErrorBuffer error;
    sd_bus_message *raw = nullptr;
    const int r =
        ZDBusBlockingWait::call(*d->bus(), call.get(), error.get(), &raw, d->propertyTimeout);
    // Takes over the reply that the call stored in raw; it has to live until propertyValue has
    // decoded it.
    const ZDBusMessageHandle reply(raw);
    ZVariant value;
    propertyValue(*d, name, typeId, r, error, reply.get(), d->lastError, value);
    return value;
}

namespace {
// A declared property's bus name and type, or the failure that it is not one.
struct DeclaredProperty
{
    const char *name = nullptr;
    int typeId = ZMetaType::UnknownType;
};

DeclaredProperty declaredProperty(const ZMetaObject &meta, int index)
{
    // An index out of range gives a null name, which callers use as the mark of an undeclared
    // property.
    if (index < 0 || index >= meta.propertyCount())
        return {};
    const ZMetaProperty property = meta.property(index);
    return {property.name(), resolvedTypeId(property)};
}

// Every read is sent before any reply is awaited. `propertyAt(i)` names the
// i-th property to read; values and failures are the caller's, one for each.
template <class PropertyAt>
void readAll(ZDBusAbstractInterfacePrivate &d, std::size_t count, const PropertyAt &propertyAt,
             std::span<ZVariant> values, std::span<ZDBusError> failures)
{
    // What each read needs until its reply is decoded.
    struct Read
    {
        DeclaredProperty property;
        // The batch slots hold plain pointers to this request and to the error buffer below, so
        // both must stay in place until the replies are decoded.
        ZDBusMessageHandle request;
        ZDBusErrorBuffer error;
    };
    // Up to this many reads (a Location's seven) the bookkeeping takes no
    // allocation.
    constexpr std::size_t InlineReads = 8;
    ZDBusSmallArray<Read, InlineReads> reads(count);
    ZDBusSmallArray<ZDBusBlockingWait::BatchedCall, InlineReads> callSlots(count);
    std::size_t callCount = 0;
    // Asked once for the whole batch; when set, each declared property gets the same error and no
    // request is made.
    const ZDBusError blocker = d.callBlocker();
    for (std::size_t i = 0; i < count; ++i) {
        const ZDBusResult<DeclaredProperty> property = propertyAt(i);
        // Tested before the blocker, so an undeclared property is reported as such even while
        // calls are blocked.
        if (!property.ok()) {
            failures[i] = property.error();
            continue;
        }
        if (blocker.isValid()) {
            failures[i] = blocker;
            continue;
        }
        reads[i].property = property.value();
        reads[i].request = propertyGet(d, reads[i].property.name, failures[i]);
        if (reads[i].request)
            callSlots[callCount++] = {reads[i].request.get(), reads[i].error.get()};
    }
    // Holds only the requests that were made, without gaps. With three reads of which the second
    // is undeclared, slots 0 and 1 belong to reads 0 and 2, and callCount is 2.
    const std::span<ZDBusBlockingWait::BatchedCall> calls = callSlots.elements().first(callCount);
    ZDBusBlockingWait::callAll(*d.bus(), calls, d.propertyTimeout);
    // The calls are in the order of the reads that have one.
    std::size_t c = 0;
    for (std::size_t i = 0; i < count && c < calls.size(); ++i) {
        if (!reads[i].request)
            continue;
        // Takes ownership of the reply. Since there are as many requests as calls, the loop
        // reaches each call and no reply is left unowned.
        const ZDBusMessageHandle reply(calls[c].reply);
        propertyValue(d, reads[i].property.name, reads[i].property.typeId, calls[c].result,
                      reads[i].error, reply.get(), failures[i], values[i]);
        // Moves on only for a read that had a request; advancing for a skipped one would pair
        // later reads with the wrong replies.
        ++c;
    }
    // As after reads one by one: the last failure is the proxy's last error.
    for (const ZDBusError &failure : failures) {
        // Later failures overwrite earlier ones, and a batch without failures leaves lastError as
        // it was.
        if (failure.isValid())
            d.lastError = failure;
    }
}
} // namespace

// Gives one value for each name, in the same order, and an invalid one where the read failed. When
// errors is given, its old contents are replaced by a list of the same length.
std::vector<ZVariant>
ZDBusAbstractInterface::internalPropGetAll(std::span<const char *const> names,
                                           std::vector<ZDBusError> *errors) const
{
    std::vector<ZVariant> values(names.size());
    std::vector<ZDBusError> failures(names.size());
    const ZMetaObject *meta = metaObject();
    const auto byName = [&](std::size_t i) -> ZDBusResult<DeclaredProperty> {
        const int index = meta->indexOfProperty(names[i]);
        if (index < 0)
            return ZDBusError(InvalidArgs,
                              ZString("No property ") + names[i] + " is declared on the proxy");
        return declaredProperty(*meta, index);
    };
    readAll(*d, names.size(), byName, values, failures);
    // The list may be moved away because readAll has already copied the last failure into
    // lastError.
    if (errors)
        *errors = std::move(failures);
    return values;
}

void ZDBusAbstractInterface::internalPropGetAll(std::span<const int> propertyIndices,
                                                std::span<ZVariant> values,
                                                std::span<ZDBusError> errors) const
{
    // The shortest span decides: seven indices with room for five values give five reads, and
    // elements past that are left untouched.
    const std::size_t count = std::min({propertyIndices.size(), values.size(), errors.size()});
    // What the storage held before is no answer of these reads.
    for (std::size_t i = 0; i < count; ++i) {
        // A failed read does not write its value, so an old one would pass for an answer.
        values[i] = ZVariant();
        // An old error would be taken for a new failure by the scan at the end of readAll.
        errors[i] = ZDBusError();
    }
    const ZMetaObject *meta = metaObject();
    const auto byIndex = [&](std::size_t i) -> ZDBusResult<DeclaredProperty> {
        const DeclaredProperty property = declaredProperty(*meta, propertyIndices[i]);
        if (!property.name)
            return ZDBusError(InvalidArgs,
                              ZString("No property ") +
                                  ZString::number(static_cast<long long>(propertyIndices[i])) +
                                  " is declared on the proxy");
        return property;
    };
    readAll(*d, count, byIndex, values.first(count), errors.first(count));
}

namespace {
using PlainForm = ZDBusAbstractInterface::PlainForm;
using PlainValue = ZDBusAbstractInterface::PlainValue;

using PlannedRead = ZDBusAbstractInterfacePrivate::PlannedRead;

PlannedRead plannedRead(const ZMetaObject &meta, const ZDBusAbstractInterface::PlainProperty &entry)
{
    const DeclaredProperty property = declaredProperty(meta, entry.index);
    // Whether the value can be read straight is worked out here once, so that a kept plan does not
    // decide it again for each reply.
    return {property.name, property.typeId, entry.form,
            ZDBusPropertyReply::isPlainDirectly(entry.form, property.typeId)};
}

bool isSamePlan(std::span<const ZDBusAbstractInterface::PlainProperty> a,
                std::span<const ZDBusAbstractInterface::PlainProperty> b)
{
    // Given both end positions, std::equal also compares lengths, so a plan that merely begins
    // like the other is not the same.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto &x, const auto &y) {
        return x.index == y.index && x.form == y.form;
    });
}

// What `plan` is read as, in the proxy's keeping: its last plan when it is the
// same, else made anew, and kept for the next reads when every entry of it is
// a declared property read straight.
std::span<const PlannedRead>
plannedReads(ZDBusAbstractInterfacePrivate &d, const ZMetaObject &meta,
             std::span<const ZDBusAbstractInterface::PlainProperty> plan)
{
    // lastPlan is the key to what lastPlanned holds. An empty lastPlan means nothing is kept; it
    // cannot match by accident, because readPlainProperties returns early on an empty plan.
    if (isSamePlan(plan, d.lastPlan))
        return d.lastPlanned;
    // The returned span points into this storage, so it is good only until the next different plan
    // is resolved.
    d.lastPlanned.resize(plan.size());
    bool keep = true;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        d.lastPlanned[i] = plannedRead(meta, plan[i]);
        // A single undeclared or indirect entry keeps the whole plan from being remembered. It is
        // then resolved again on the next read, when a type registered meanwhile can be found.
        keep = keep && d.lastPlanned[i].name && d.lastPlanned[i].direct;
    }
    if (keep)
        d.lastPlan.assign(plan.begin(), plan.end());
    else
        d.lastPlan.clear();
    return d.lastPlanned;
}
} // namespace

void ZDBusAbstractInterface::readPlainProperties(std::span<const ZString> paths,
                                                 std::span<const PlainProperty> plan,
                                                 std::span<PlainValue> answers) const
{
    // Besides having nothing to read, an empty plan would make the divisions by plan.size() below
    // divide by zero.
    if (plan.empty())
        return;
    // Answers are laid out object by object. Three paths and a plan of four properties need twelve
    // answers; with room for ten, the third object gets only its first two properties read.
    const std::size_t count = std::min(paths.size() * plan.size(), answers.size());
    // Up to this many properties (a Location's seven), or reads of one
    // object, the bookkeeping takes no allocation.
    constexpr std::size_t InlineReads = 8;
    const std::span<const PlannedRead> planned = plannedReads(*d, *metaObject(), plan);

    struct Read
    {
        ZDBusMessageHandle request;
        ZDBusErrorBuffer error;
    };
    ZDBusSmallArray<Read, InlineReads> reads(count);
    ZDBusSmallArray<ZDBusBlockingWait::BatchedCall, InlineReads> callSlots(count);
    std::size_t callCount = 0;
    const ZDBusError blocker = d->callBlocker();
    for (std::size_t slot = 0; slot < count; ++slot) {
        PlainValue &answer = answers[slot];
        answer = PlainValue(); // what the storage held is no answer of these reads
        // The remainder picks the property and the quotient, further down, the path: with four
        // properties, slot 6 is property 2 of path 1.
        const PlannedRead &read = planned[slot % plan.size()];
        if (!read.name) {
            answer.failure = ZDBusError(InvalidArgs, ZString("No property ") +
                                                         ZString::number(static_cast<long long>(
                                                             plan[slot % plan.size()].index)) +
                                                         " is declared on the proxy");
            continue;
        }
        if (blocker.isValid()) {
            answer.failure = blocker;
            continue;
        }
        // A separate variable, because an answer's failure is optional and its mere presence
        // counts as a failure in the scan at the end.
        ZDBusError failure;
        reads[slot].request =
            propertyGet(*d, read.name, failure, paths[slot / plan.size()].c_str());
        if (reads[slot].request)
            callSlots[callCount++] = {reads[slot].request.get(), reads[slot].error.get()};
        else
            answer.failure = std::move(failure);
    }
    const std::span<ZDBusBlockingWait::BatchedCall> calls = callSlots.elements().first(callCount);
    ZDBusBlockingWait::callAll(*d->bus(), calls, d->propertyTimeout);
    // The calls are in the order of the reads that have one.
    std::size_t c = 0;
    for (std::size_t slot = 0; slot < count && c < calls.size(); ++slot) {
        if (!reads[slot].request)
            continue;
        const ZDBusMessageHandle reply(calls[c].reply);
        const PlannedRead &read = planned[slot % plan.size()];
        if (calls[c].result < 0)
            answers[slot].failure = readFailure(*d, calls[c].result, reads[slot].error);
        else
            ZDBusPropertyReply::plain(reply.get(), read.name, read.typeId, read.form, read.direct,
                                      answers[slot]);
        ++c;
    }
    // As after reads one by one: the last failure is the proxy's last error.
    for (std::size_t slot = count; slot-- > 0;) {
        // The walk runs from count - 1 down to 0, so the first failure met is the last in slot
        // order and one copy is enough.
        if (answers[slot].failure) {
            d->lastError = *answers[slot].failure;
            break;
        }
    }
}

bool ZDBusAbstractInterface::internalPropSet(const char *name, const ZVariant &value, int typeId)
{
    const ZDBusError blocker = d->callBlocker();
    if (blocker.isValid()) {
        d->lastError = blocker;
        return false;
    }
    // A value that does not fit the declared type, such as an int -1 for a uint property, becomes
    // an invalid variant and is refused below before anything is sent.
    const ZVariant converted = value.typeId() == typeId ? value : value.converted(typeId);
    // An invalid variant has no bus form either.
    ZDBusResult<std::vector<ZDBusValue>> written = ZDBusVariantCodec::fromVariant(converted);
    // Exactly one value is required, because a bus variant wraps a single complete value; one that
    // spreads into several cannot be a property.
    if (!written.ok() || written.value().size() != 1) {
        d->lastError = ZDBusError(InvalidArgs, ZString("Property ") + name +
                                                   " cannot be written from this value");
        return false;
    }
    // Set takes the interface, the name and then the value inside a variant, so the converted
    // value becomes the only child of this one.
    ZDBusValue variant;
    variant.type = SD_BUS_TYPE_VARIANT;
    variant.children.push_back(std::move(written.value().front()));

    sd_bus_message *raw = nullptr;
    int r = sd_bus_message_new_method_call(d->bus()->bus(), &raw, d->service.c_str(),
                                           d->path.c_str(), PropertiesInterface, "Set");
    const ZDBusMessageHandle call(raw);
    // Each step runs only if the one before succeeded, so r still holds the first failure when it
    // is tested once below.
    if (r >= 0)
        r = sd_bus_message_append(call.get(), "ss", d->interface.c_str(), name);
    if (r >= 0)
        r = ZDBusMessageCodec::write(call.get(), variant);
    if (r < 0) {
        d->lastError = ZDBusErrorBuffer::fromErrno(r, "Cannot make the property write");
        return false;
    }
    ZDBusErrorBuffer error;
    // No reply is asked for, since Set returns no value. The call still waits for the answer, so
    // true means that the write was acknowledged without an error.
    r = ZDBusBlockingWait::call(*d->bus(), call.get(), error.get(), nullptr, d->propertyTimeout);
    if (r < 0) {
        d->lastError = d->bus()->isConnected() ? error.toError(r, "Cannot write the property")
                                               : ZDBusConnectionPrivate::disconnectedError();
        return false;
    }
    return true;
}

void ZDBusAbstractInterface::setSignalBacklogLimit(const char *signal, std::size_t limit)
{
    const int index = d->signalIndex(signal);
    // An unknown signal name is ignored without any report to the caller.
    if (index >= 0)
        d->backlog(index).limit = limit;
}

std::size_t ZDBusAbstractInterface::takeDroppedSignalCount(const char *signal)
{
    const int index = d->signalIndex(signal);
    if (index < 0)
        return 0;
    // Reads and resets in one step, so each dropped signal is counted in one answer; a second call
    // right afterwards gives 0.
    return std::exchange(d->backlog(index).dropped, 0);
}

void ZDBusAbstractInterface::dropSupersededSignals(const char *signal)
{
    const int index = d->signalIndex(signal);
    if (index >= 0)
        d->backlog(index).dropAllButNewest();
}

bool ZDBusAbstractInterface::setObjectPathSignalReceiver(const char *signal,
                                                         ObjectPathSignalReceiver receiver)
{
    const int index = d->signalIndex(signal);
    if (index < 0)
        return false;
    const ZMetaMethod method = metaObject()->method(index);
    if (!isBusSignal(method))
        return false;
    const int pathType = ZMetaTypeId<ZDBusObjectPath>::id();
    for (int i = 0; i < method.parameterCount(); ++i) {
        const int typeId = method.parameterTypeId(i) != ZMetaType::UnknownType
                               ? method.parameterTypeId(i)
                               : ZMetaType::type(method.parameterType(i));
        // One parameter of another type is enough to refuse: a signal with two object paths
        // passes, one with a path and a string does not. A signal without parameters passes too.
        if (typeId != pathType)
            return false;
    }
    d->setPathReceiver(method, std::move(receiver));
    return true;
}

bool ZDBusAbstractInterface::deliverWaitingSignal(const char *signal)
{
    const int index = d->signalIndex(signal);
    // True only when the name is known and d reports a delivery.
    return index >= 0 && d->deliverOldest(index);
}

void ZDBusAbstractInterface::setCallTimeout(std::chrono::milliseconds timeout)
{
    // The largest number of milliseconds that can still be expressed in microseconds; the
    // conversion below multiplies by 1000 and would overflow beyond it.
    constexpr auto Longest =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::microseconds::max());
    // Very long timeouts become no timeout, zero and negative ones become 0, and the rest are
    // converted: 1500 ms is stored as 1500000.
    if (timeout >= Longest)
        d->callTimeoutUsec = ZDBusPendingCallPrivate::NoTimeoutUsec;
    else if (timeout <= std::chrono::milliseconds::zero())
        d->callTimeoutUsec = 0;
    else
        d->callTimeoutUsec = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(timeout).count());
}

void ZDBusAbstractInterface::setPropertyTimeout(std::chrono::milliseconds timeout)
{
    // Kept in milliseconds, unlike the call timeout, and used for single reads, batches and writes
    // alike. A negative value counts as zero.
    d->propertyTimeout = std::max(timeout, std::chrono::milliseconds::zero());
}

ZMetaProperty::Reader ZDBusAbstractInterface::propertyReader()
{
    // The cast is unchecked, so this reader may be given only to properties of classes derived
    // from ZDBusAbstractInterface. Each read through it is a blocking bus call of its own.
    return [](const ZObject *object, const ZMetaProperty &property) {
        return static_cast<const ZDBusAbstractInterface *>(object)->internalPropGet(
            property.name(), resolvedTypeId(property));
    };
}

ZMetaProperty::Writer ZDBusAbstractInterface::propertyWriter()
{
    return [](ZObject *object, const ZMetaProperty &property, const ZVariant &value) {
        // Has the same precondition on the object's class as the reader, and blocks until the
        // write is answered or fails.
        return static_cast<ZDBusAbstractInterface *>(object)->internalPropSet(
            property.name(), value, resolvedTypeId(property));
    };
}

void ZDBusAbstractInterface::connectNotify(const ZMetaMethod &signal)
{
    // ZSignalBase::attach calls this for each connection, so a second receiver of the same signal
    // leads to a second subscribe.
    if (d && isBusSignal(signal))
        d->subscribe(signal);
}

void ZDBusAbstractInterface::disconnectNotify(const ZMetaMethod &signal)
{
    // ZSignalBase::detach calls this once for each connection it ends, after removing it from the
    // list, which balances the subscribe made when it was attached.
    if (d && isBusSignal(signal))
        d->unsubscribe(signal);
}
