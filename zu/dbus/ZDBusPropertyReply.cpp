#include "ZDBusPropertyReply.h"
#include "ZDBusBasicPropertyReader.h"
#include "ZDBusMessageCodec.h"
#include "ZDBusStructPropertyReader.h"
#include "ZDBusValue.h"
#include "ZDBusVariantCodec.h"

#include <zu/dbus/ZDBusArgument.h>
#include <zu/dbus/ZDBusMetaType.h>

#include <utility>
#include <vector>

namespace {

// The one variant of a Get's reply in the type `typeId`, through the value
// tree; invalid when it does not convert. A value that cannot convert (a byte
// array for a number, say) is not decoded at all: the signature tells first.
ZVariant treeValue(sd_bus_message *reply, int typeId)
{
    char type = 0;
    const char *contents = nullptr;
    if (sd_bus_message_peek_type(reply, &type, &contents) <= 0 || type != SD_BUS_TYPE_VARIANT ||
        !contents || !ZDBusVariantCodec::mayConvert(contents, typeId))
        return {};
    std::vector<ZDBusValue> values;
    if (ZDBusMessageCodec::read(reply, values) < 0 || values.size() != 1)
        return {};
    return ZDBusVariantCodec::toType(values.front(), typeId).valueOr({});
}

// Whether the reply holds exactly one variant: then a variant of a double,
// or of a (tt), is all of it once its members are read, and no exit from
// the containers or look past them is needed to know that.
bool isOneVariant(sd_bus_message *reply)
{
    const char *signature = sd_bus_message_get_signature(reply, 1);
    return signature && signature[0] == SD_BUS_TYPE_VARIANT && signature[1] == '\0';
}

// A reply of exactly one variant of a double, read straight into `number`;
// false for any other reply, which is then rewound for the general decoding.
bool readPlainNumber(sd_bus_message *reply, double &number)
{
    if (isOneVariant(reply) &&
        sd_bus_message_enter_container(reply, SD_BUS_TYPE_VARIANT, "d") > 0 &&
        sd_bus_message_read_basic(reply, SD_BUS_TYPE_DOUBLE, &number) > 0)
        return true;
    sd_bus_message_rewind(reply, 1);
    return false;
}

// The same for exactly one variant of a (tt).
bool readPlainPair(sd_bus_message *reply, uint64_t &first, uint64_t &second)
{
    if (isOneVariant(reply) &&
        sd_bus_message_enter_container(reply, SD_BUS_TYPE_VARIANT, "(tt)") > 0 &&
        sd_bus_message_enter_container(reply, SD_BUS_TYPE_STRUCT, "tt") > 0 &&
        sd_bus_message_read_basic(reply, SD_BUS_TYPE_UINT64, &first) > 0 &&
        sd_bus_message_read_basic(reply, SD_BUS_TYPE_UINT64, &second) > 0)
        return true;
    sd_bus_message_rewind(reply, 1);
    return false;
}

// A value of the declared type in `form`; false when it has no such form.
bool toPlain(const ZVariant &value, ZDBusPropertyReply::PlainForm form,
             ZDBusPropertyReply::PlainValue &answer)
{
    if (form == ZDBusPropertyReply::PlainForm::Number) {
        bool ok = false;
        answer.number = value.toDouble(&ok);
        return ok;
    }
    const ZDBusResult<std::vector<ZDBusValue>> bus = ZDBusVariantCodec::fromVariant(value);
    if (!bus.ok() || bus.value().size() != 1)
        return false;
    const ZDBusValue &pair = bus.value().front();
    if (pair.signature() != "(tt)")
        return false;
    answer.first = pair.children[0].bits;
    answer.second = pair.children[1].bits;
    return true;
}

} // namespace

void ZDBusPropertyReply::declared(sd_bus_message *reply, const char *name, int typeId,
                                  ZDBusError &failure, ZVariant &result)
{
    std::optional<ZDBusResult<ZVariant>> direct = ZDBusBasicPropertyReader::read(reply, typeId);
    if (!direct)
        direct = ZDBusStructPropertyReader::read(reply, typeId);
    if (direct) {
        if (direct->ok())
            result = std::move(direct->value());
    } else {
        result = treeValue(reply, typeId);
    }
    // Whatever the reader's reason, a value that is not there is named by its property.
    if (!result.isValid()) {
        const char *type = ZMetaType::typeName(typeId);
        failure = ZDBusError("org.freedesktop.DBus.Error.InvalidSignature",
                             ZString("Property ") + name + " does not convert to " +
                                 (type ? type : "an unknown type"));
    }
}

bool ZDBusPropertyReply::isPlainDirectly(PlainForm form, int typeId)
{
    if (form == PlainForm::Number)
        return typeId == ZMetaType::Double;
    return typeId >= ZMetaType::User && typeId != ZMetaTypeId<ZDBusArgument>::id() &&
           ZDBusMetaType::typeToSignature(typeId) == "(tt)";
}

void ZDBusPropertyReply::plain(sd_bus_message *reply, const char *name, int typeId, PlainForm form,
                               bool direct, PlainValue &answer)
{
    if (direct && (form == PlainForm::Number ? readPlainNumber(reply, answer.number)
                                             : readPlainPair(reply, answer.first, answer.second)))
        return;
    ZDBusError failure;
    ZVariant value;
    declared(reply, name, typeId, failure, value);
    if (!value.isValid())
        answer.failure = std::move(failure);
    else if (!toPlain(value, form, answer))
        answer.failure =
            ZDBusError("org.freedesktop.DBus.Error.InvalidSignature",
                       ZString("Property ") + name +
                           (form == PlainForm::Number ? " is not a number"
                                                      : " is not a structure of two uint64"));
}
