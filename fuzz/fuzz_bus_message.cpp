// The bus binding's decoding, fed whatever a peer could send: the input is
// the bytes that arrive on a bus connection after authentication, parsed by
// sd-bus itself into messages (a server connection on a socket pair, so that
// every check of sd-bus's own parser applies). Each message is then read as
// the binding reads a reply or a signal: the value tree, the direct readers
// of properties and arguments in every declared type, the arguments of the
// signals the plug-in receives, and the portal's vardict out of them. None
// may crash, and none may allocate beyond a small bound (run.sh sets
// -malloc_limit_mb): what is decoded stays within the codec's bound.
#include "ZDBusAbstractInterfacePrivate.h"
#include "ZDBusBasicPropertyReader.h"
#include "ZDBusMessageCodec.h"
#include "ZDBusStructPropertyReader.h"
#include "ZDBusVariantCodec.h"

#include "OrgFreedesktopGeoClue2ClientInterface.h"
#include "OrgFreedesktopPortalLocationInterface.h"
#include "OrgFreedesktopPortalRequestInterface.h"
#include "PortalVarDict.h"
#include "Timestamp.h"

#include <zu/core/ZMetaObject.h>
#include <zu/dbus/ZDBusArgument.h>
#include <zu/dbus/ZDBusObjectPath.h>

#include <systemd/sd-bus.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

void require(bool holds, const char *what)
{
    if (!holds) {
        std::fprintf(stderr, "bus decoding property broken: %s\n", what);
        std::abort();
    }
}

// The declared types that properties and arguments are read as.
std::vector<int> declaredTypes()
{
    return {ZMetaType::Bool,
            ZMetaType::Int,
            ZMetaType::UInt,
            ZMetaType::ULongLong,
            ZMetaType::Double,
            ZMetaType::String,
            ZMetaTypeId<ZDBusObjectPath>::id(),
            ZMetaTypeId<ZDBusArgument>::id(),
            ZMetaTypeId<Timestamp>::id()};
}

// The tree of the whole body, as a pending call's reply is read, and each
// value as a reply argument arrives.
void readTree(sd_bus_message *message)
{
    if (sd_bus_message_rewind(message, 1) < 0)
        return;
    std::vector<ZDBusValue> values;
    if (ZDBusMessageCodec::read(message, values) < 0)
        return;
    for (const ZDBusValue &value : values) {
        const ZVariant received = ZDBusVariantCodec::toVariant(value);
        require(received.isValid(), "a decoded value has no variant");
        for (const int typeId : declaredTypes())
            (void)ZDBusVariantCodec::toType(value, typeId);
    }
}

// As a Properties.Get reply in each declared type: the direct readers first,
// then the signature check of the value-tree path.
void readAsProperty(sd_bus_message *message)
{
    for (const int typeId : declaredTypes()) {
        if (sd_bus_message_rewind(message, 1) < 0)
            return;
        std::optional<ZDBusResult<ZVariant>> direct =
            ZDBusBasicPropertyReader::read(message, typeId);
        if (!direct)
            direct = ZDBusStructPropertyReader::read(message, typeId);
        if (direct) {
            require(!direct->ok() || direct->value().isValid(), "a property read gave no value");
            continue;
        }
        (void)ZDBusVariantCodec::mayConvert(ZDBusMessageCodec::nextSignature(message), typeId);
    }
    for (const int typeId : declaredTypes()) {
        if (sd_bus_message_rewind(message, 1) < 0)
            return;
        (void)ZDBusBasicPropertyReader::readArgument(message, typeId);
    }
}

// As each signal that the plug-in receives; the portal's location and a
// Response's results go on into a vardict, as the source reads them.
void readAsSignals(sd_bus_message *message)
{
    const ZMetaMethod signals[] = {
        OrgFreedesktopGeoClue2ClientInterface::staticMetaObject().method(
            OrgFreedesktopGeoClue2ClientInterface::staticMetaObject().indexOfMethod(
                "LocationUpdated")),
        OrgFreedesktopPortalLocationInterface::staticMetaObject().method(
            OrgFreedesktopPortalLocationInterface::staticMetaObject().indexOfMethod(
                "LocationUpdated")),
        OrgFreedesktopPortalRequestInterface::staticMetaObject().method(
            OrgFreedesktopPortalRequestInterface::staticMetaObject().indexOfMethod("Response")),
    };
    for (const ZMetaMethod &signal : signals) {
        std::vector<ZVariant> values(static_cast<std::size_t>(signal.parameterCount()));
        if (!ZDBusAbstractInterfacePrivate::readArguments(signal, message, values))
            continue;
        for (const ZVariant &value : values)
            require(value.isValid(), "a signal's arguments were read with one missing");
        const ZVariant &last = values.back();
        if (last.typeId() != ZMetaTypeId<ZDBusArgument>::id())
            continue;
        const std::optional<PortalVarDict> dict =
            PortalVarDict::fromArgument(last.value<ZDBusArgument>());
        if (!dict)
            continue;
        for (const char *key :
             {"Latitude", "Longitude", "Accuracy", "Altitude", "Speed", "Heading"})
            (void)dict->number(ZString(key));
        (void)dict->timestamp(ZString("Timestamp"));
    }
}

// How much of the input is whole messages. sd-bus makes room for a message
// as its header announces it, up to 128 MiB, before the bytes arrive: a
// header that promises more than the input holds would only measure that.
std::size_t wholeMessages(const uint8_t *data, std::size_t size)
{
    std::size_t whole = 0;
    while (size - whole >= 16) {
        const uint8_t *header = data + whole;
        const bool little = header[0] == 'l';
        const auto word = [&](std::size_t at) {
            uint32_t value = 0;
            for (int i = 0; i < 4; ++i)
                value |= uint32_t{header[at + (little ? i : 3 - i)]} << (8 * i);
            return uint64_t{value};
        };
        const uint64_t length = 16 + ((word(12) + 7) & ~uint64_t{7}) + word(4);
        if (length > size - whole)
            break;
        whole += static_cast<std::size_t>(length);
    }
    return whole;
}

// A server connection on one end of a socket pair, the input written to the
// other after an anonymous authentication; the messages it parses, each
// handed to `read`.
template <class Read> void forEachMessage(const uint8_t *data, std::size_t size, const Read &read)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) < 0)
        return;
    sd_bus *bus = nullptr;
    sd_id128_t id{};
    id.bytes[0] = 1;
    if (sd_bus_new(&bus) < 0 || sd_bus_set_fd(bus, fds[0], fds[0]) < 0 ||
        sd_bus_set_server(bus, 1, id) < 0 || sd_bus_set_anonymous(bus, 1) < 0 ||
        sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        close(fds[0]);
        close(fds[1]);
        return;
    }
    static const char auth[] = "\0AUTH ANONYMOUS\r\nBEGIN\r\n";
    // What does not fit into the socket's buffer is left out.
    size = wholeMessages(data, size);
    if (write(fds[1], auth, sizeof auth - 1) == static_cast<ssize_t>(sizeof auth - 1) && size > 0)
        (void)!write(fds[1], data, size);
    shutdown(fds[1], SHUT_WR);
    // Each round parses at most one message; the input holds only so many.
    for (int round = 0; round < 4096; ++round) {
        sd_bus_message *message = nullptr;
        if (sd_bus_process(bus, &message) <= 0)
            break;
        if (message)
            read(message);
        sd_bus_message_unref(message);
    }
    sd_bus_close_unref(bus); // closes fds[0]
    close(fds[1]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    static const bool registered = [] {
        registerTimestampMarshallOperators();
        return true;
    }();
    (void)registered;
    // ZU_FUZZ_TRACE=1 names each message parsed, to see that a seed is one.
    static const bool trace = std::getenv("ZU_FUZZ_TRACE") != nullptr;
    forEachMessage(data, size, [](sd_bus_message *message) {
        if (trace)
            std::fprintf(stderr, "message: member %s, signature %s\n",
                         sd_bus_message_get_member(message) ?: "-",
                         sd_bus_message_get_signature(message, 1) ?: "-");
        readTree(message);
        readAsProperty(message);
        readAsSignals(message);
    });
    return 0;
}
