#include "ZDBusStructPropertyReader.h"
#include "ZDBusArgumentData.h"
#include "ZDBusMessageCodec.h"

#include <zu/dbus/ZDBusArgument.h>
#include <zu/dbus/ZDBusMetaType.h>
#include <zu/dbus/ZDBusObjectPath.h>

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

// The members of the structure the reader is in; false on any sd-bus failure.
bool readMembers(sd_bus_message *reply, const std::string &members, ZDBusValue &structure)
{
    structure.type = SD_BUS_TYPE_STRUCT;
    structure.children.resize(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        structure.children[i].type = members[i];
        if (ZDBusMessageCodec::readBasic(reply, members[i], structure.children[i]) < 0)
            return false;
    }
    return true;
}

} // namespace

bool ZDBusStructPropertyReader::read(sd_bus_message *reply, int typeId, ZVariant &result)
{
    if (!isRegisteredValueType(typeId))
        return false;
    const std::string signature = ZDBusMetaType::typeToSignature(typeId);
    if (!isFlatStructure(signature))
        return false;
    if (sd_bus_message_enter_container(reply, SD_BUS_TYPE_VARIANT, signature.c_str()) <= 0) {
        // Something else: back to the start for the value-tree path, which
        // cannot read a message that does not rewind either.
        if (sd_bus_message_rewind(reply, 1) < 0) {
            result = ZVariant();
            return true;
        }
        return false;
    }
    result = ZVariant();
    const std::string members = signature.substr(1, signature.size() - 2);
    ZDBusValue structure;
    if (sd_bus_message_enter_container(reply, SD_BUS_TYPE_STRUCT, members.c_str()) <= 0 ||
        !readMembers(reply, members, structure) || sd_bus_message_exit_container(reply) < 0 ||
        sd_bus_message_exit_container(reply) < 0)
        return true;
    // A reply of more than the one variant does not convert.
    if (sd_bus_message_peek_type(reply, nullptr, nullptr) != 0)
        return true;
    ZVariant value(typeId, nullptr);
    const ZDBusArgument argument = ZDBusArgument::Data::wrap(std::move(structure));
    if (value.isValid() && ZDBusMetaType::demarshall(argument, typeId, value.data()))
        result = std::move(value);
    return true;
}
