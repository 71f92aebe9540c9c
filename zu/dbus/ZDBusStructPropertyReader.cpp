#include "ZDBusStructPropertyReader.h"
#include "ZDBusArgumentData.h"
#include "ZDBusErrorBuffer.h"
#include "ZDBusMessageCodec.h"

#include <zu/dbus/ZDBusArgument.h>
#include <zu/dbus/ZDBusMetaType.h>
#include <zu/dbus/ZDBusObjectPath.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// "(tt)", "(dd)", "(su)": a structure whose members are all basic types that
// ZDBusMessageCodec::readBasic copies (no signatures, no file descriptors).
bool isFlatStructure(const std::string &signature)
{
    if (signature.size() < 3 || signature.front() != SD_BUS_TYPE_STRUCT_BEGIN ||
        signature.back() != SD_BUS_TYPE_STRUCT_END)
        return false;
    for (std::size_t i = 1; i + 1 < signature.size(); ++i) {
        if (!std::strchr("bynqiuxtdso", signature[i]))
            return false;
    }
    return true;
}

bool isRegisteredValueType(int typeId)
{
    return typeId >= ZMetaType::User && typeId != ZMetaTypeId<ZDBusArgument>::id() &&
           typeId != ZMetaTypeId<ZDBusObjectPath>::id();
}

const char *const InvalidSignature = "org.freedesktop.DBus.Error.InvalidSignature";

// The members of the structure the reader is in; sd-bus's negative errno on
// a failure.
int readMembers(sd_bus_message *reply, const std::string &members, ZDBusValue &structure)
{
    structure.type = SD_BUS_TYPE_STRUCT;
    structure.children.resize(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        structure.children[i].type = members[i];
        if (const int r = ZDBusMessageCodec::readBasic(reply, members[i], structure.children[i]);
            r < 0)
            return r;
    }
    return 0;
}

// The type's own demarshall operator reads the structure straight from the
// variant that `reply` has entered, and the variant is left; false when
// anything did not fit (the message is then somewhere inside).
bool readStreaming(sd_bus_message *reply, int typeId, const std::string &members, ZVariant &value)
{
    const ZDBusArgument argument = zStreamingDBusArgument(reply, members.c_str());
    return value.isValid() && ZDBusMetaType::demarshall(argument, typeId, value.data()) &&
           sd_bus_message_exit_container(reply) >= 0 &&
           // A reply of more than the one variant does not convert.
           sd_bus_message_peek_type(reply, nullptr, nullptr) == 0;
}

ZDBusResult<ZVariant> unreadable(int result)
{
    return ZDBusErrorBuffer::fromErrno(result, "Cannot read the value");
}

// The members copied into a value tree first, then demarshalled from it: the
// answer for every reply, including those the streaming read gives up on,
// with the reason when there is no value. `reply` has entered the variant.
ZDBusResult<ZVariant> readThroughTree(sd_bus_message *reply, int typeId, const std::string &members)
{
    ZDBusValue structure;
    int r = 0;
    if ((r = sd_bus_message_enter_container(reply, SD_BUS_TYPE_STRUCT, members.c_str())) <= 0)
        return unreadable(r < 0 ? r : -EBADMSG);
    if ((r = readMembers(reply, members, structure)) < 0 ||
        (r = sd_bus_message_exit_container(reply)) < 0 ||
        (r = sd_bus_message_exit_container(reply)) < 0)
        return unreadable(r);
    // A reply of more than the one variant does not convert.
    if (sd_bus_message_peek_type(reply, nullptr, nullptr) != 0)
        return ZDBusError(InvalidSignature, "The reply holds more than one value");
    ZVariant value(typeId, nullptr);
    const ZDBusArgument argument = ZDBusArgument::Data::wrap(std::move(structure));
    if (!value.isValid() || !ZDBusMetaType::demarshall(argument, typeId, value.data()))
        return ZDBusError(InvalidSignature, "The value does not convert to the declared type");
    return value;
}

} // namespace

std::optional<ZDBusResult<ZVariant>> ZDBusStructPropertyReader::read(sd_bus_message *reply,
                                                                     int typeId)
{
    if (!isRegisteredValueType(typeId))
        return std::nullopt;
    const std::string signature = ZDBusMetaType::typeToSignature(typeId);
    if (!isFlatStructure(signature))
        return std::nullopt;
    int r = sd_bus_message_enter_container(reply, SD_BUS_TYPE_VARIANT, signature.c_str());
    if (r <= 0) {
        // Something else: back to the start for the value-tree path, which
        // cannot read a message that does not rewind either.
        if ((r = sd_bus_message_rewind(reply, 1)) < 0)
            return unreadable(r);
        return std::nullopt;
    }
    const std::string members = signature.substr(1, signature.size() - 2);
    ZVariant value(typeId, nullptr);
    if (readStreaming(reply, typeId, members, value))
        return value;
    // Read again from the start through the tree, which gives the answer the
    // reader has always given, a failure's reason included.
    if ((r = sd_bus_message_rewind(reply, 1)) < 0 ||
        (r = sd_bus_message_enter_container(reply, SD_BUS_TYPE_VARIANT, signature.c_str())) < 0)
        return unreadable(r);
    return readThroughTree(reply, typeId, members);
}
