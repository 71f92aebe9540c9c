#include "ZDBusBasicPropertyReader.h"
#include "ZDBusBasicValue.h"
#include "ZDBusErrorBuffer.h"

#include <zu/dbus/ZDBusMetaType.h>
#include <zu/dbus/ZDBusObjectPath.h>

#include <cstdint>
#include <string_view>

namespace {

// Built-in declared types convert by variant conversion; of the registered
// ones only object paths are read here, the others go through their operators.
bool isReadHere(int typeId)
{
    return (typeId != ZMetaType::UnknownType && typeId < ZMetaType::User) ||
           typeId == ZMetaTypeId<ZDBusObjectPath>::id();
}

// The one basic type code a variant's contents name, or 0. Signatures and
// file descriptors stay with the value-tree path.
char basicContents(const char *contents)
{
    if (!contents || contents[0] == 0 || contents[1] != 0)
        return 0;
    switch (contents[0]) {
    case SD_BUS_TYPE_BOOLEAN:
    case SD_BUS_TYPE_BYTE:
    case SD_BUS_TYPE_INT16:
    case SD_BUS_TYPE_UINT16:
    case SD_BUS_TYPE_INT32:
    case SD_BUS_TYPE_UINT32:
    case SD_BUS_TYPE_INT64:
    case SD_BUS_TYPE_UINT64:
    case SD_BUS_TYPE_DOUBLE:
    case SD_BUS_TYPE_STRING:
    case SD_BUS_TYPE_OBJECT_PATH:
        return contents[0];
    default:
        return 0;
    }
}

// The value as it arrives, as ZDBusVariantCodec::toVariant makes it: unsigned
// integers up to 32 bits as uint, signed ones as int, 'o' as a ZDBusObjectPath.
ZVariant asReceived(char type, const ZDBusBasicValue &value)
{
    switch (type) {
    case SD_BUS_TYPE_BOOLEAN:
        return ZVariant(value.b != 0);
    case SD_BUS_TYPE_BYTE:
        return ZVariant(static_cast<uint32_t>(value.y));
    case SD_BUS_TYPE_UINT16:
        return ZVariant(static_cast<uint32_t>(value.q));
    case SD_BUS_TYPE_UINT32:
        return ZVariant(value.u);
    case SD_BUS_TYPE_INT16:
        return ZVariant(static_cast<int32_t>(value.n));
    case SD_BUS_TYPE_INT32:
        return ZVariant(value.i);
    case SD_BUS_TYPE_INT64:
        return ZVariant(value.x);
    case SD_BUS_TYPE_UINT64:
        return ZVariant(value.t);
    case SD_BUS_TYPE_DOUBLE:
        return ZVariant(value.d);
    case SD_BUS_TYPE_STRING:
        return ZVariant(ZString::fromUtf8(std::string_view(value.s ? value.s : "")));
    case SD_BUS_TYPE_OBJECT_PATH: {
        // Moved into the variant's own value instead of copied into it: a
        // signal may carry several paths, read for every arrival.
        ZVariant path(ZMetaTypeId<ZDBusObjectPath>::id(), nullptr);
        static_cast<ZDBusObjectPath *>(path.data())
            ->setPath(ZString::fromUtf8(std::string_view(value.s ? value.s : "")));
        return path;
    }
    default:
        return {};
    }
}

ZVariant toDeclared(char type, const ZDBusBasicValue &value, int typeId)
{
    if (typeId == ZMetaTypeId<ZDBusObjectPath>::id() && type != SD_BUS_TYPE_OBJECT_PATH)
        return {};
    // As ZDBusVariantCodec::toType: a boolean converts to nothing but bool,
    // and nothing else to bool.
    if ((type == SD_BUS_TYPE_BOOLEAN) != (typeId == ZMetaType::Bool))
        return {};
    ZVariant received = asReceived(type, value);
    if (received.typeId() == typeId)
        return received;
    return received.converted(typeId);
}

} // namespace

namespace {
const char *const InvalidSignature = "org.freedesktop.DBus.Error.InvalidSignature";

// The declared form of a value read, or why there is none.
ZDBusResult<ZVariant> declared(char type, const ZDBusBasicValue &value, int typeId)
{
    ZVariant converted = toDeclared(type, value, typeId);
    if (!converted.isValid())
        return ZDBusError(InvalidSignature, "The value does not convert to the declared type");
    return converted;
}

ZDBusResult<ZVariant> notReadable(int result)
{
    return ZDBusErrorBuffer::fromErrno(result, "Cannot read the value");
}

ZDBusResult<ZVariant> notOneValue()
{
    return ZDBusError(InvalidSignature, "The reply holds more than one value");
}
} // namespace

std::optional<ZDBusResult<ZVariant>> ZDBusBasicPropertyReader::read(sd_bus_message *reply,
                                                                    int typeId)
{
    if (!isReadHere(typeId))
        return std::nullopt;
    // Entering the variant with the contents the declared type suggests spares
    // sd-bus reading and checking the variant's signature twice, once to peek
    // and once to enter. A reply that holds something else is looked at first.
    const char *expected = ZDBusMetaType::basicSignature(typeId);
    char inner = 0;
    int r = 0;
    if (expected && sd_bus_message_enter_container(reply, SD_BUS_TYPE_VARIANT, expected) > 0) {
        inner = expected[0];
    } else {
        // Back to the start, whatever the attempt left behind; a message that
        // cannot be rewound cannot be read by the value-tree path either.
        if (expected && (r = sd_bus_message_rewind(reply, 1)) < 0)
            return notReadable(r);
        char type = 0;
        const char *contents = nullptr;
        if (sd_bus_message_peek_type(reply, &type, &contents) <= 0 || type != SD_BUS_TYPE_VARIANT)
            return std::nullopt;
        inner = basicContents(contents);
        if (inner == 0)
            return std::nullopt;
        // From here on every failure is one the value-tree path meets too, at
        // the same sd-bus call, and answers with no value.
        if ((r = sd_bus_message_enter_container(reply, SD_BUS_TYPE_VARIANT, contents)) < 0)
            return notReadable(r);
    }

    ZDBusBasicValue value{};
    if ((r = sd_bus_message_read_basic(reply, inner, &value)) < 0 ||
        (r = sd_bus_message_exit_container(reply)) < 0)
        return notReadable(r);
    // A reply of more than the one variant does not convert.
    if (sd_bus_message_peek_type(reply, nullptr, nullptr) != 0)
        return notOneValue();
    return declared(inner, value, typeId);
}

std::optional<ZDBusResult<ZVariant>> ZDBusBasicPropertyReader::readArgument(sd_bus_message *message,
                                                                            int typeId)
{
    if (!isReadHere(typeId))
        return std::nullopt;
    char type = 0;
    int r = sd_bus_message_peek_type(message, &type, nullptr);
    if (r < 0)
        return notReadable(r);
    const char contents[2] = {type, 0};
    if (r == 0 || basicContents(contents) == 0)
        return std::nullopt;
    ZDBusBasicValue value{};
    if ((r = sd_bus_message_read_basic(message, type, &value)) < 0)
        return notReadable(r);
    return declared(type, value, typeId);
}
