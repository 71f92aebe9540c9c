/*
 * Converts bus value trees to variants and back. On the way in, toType runs convertedTo, which
 * opens bus variants, hands registered types to their demarshall operator and sends basic values
 * through toVariant and a variant conversion. mayConvert answers from the signature alone by the
 * same rules, so a change to one belongs in the other. On the way out, fromVariant collects a list
 * through appendBusForm, because one argument stream can hold several top-level values.
 */
#include "ZDBusVariantCodec.h"
#include "ZDBusArgumentData.h"

#include <zu/dbus/ZDBusMetaType.h>

#include <systemd/sd-bus-protocol.h>

#include <cstring>

// The exact bus type is not kept for narrow integers and signatures: byte 7 arrives as an unsigned
// 7, which fromVariant turns into a 'u', and a 'g' goes back as an 's'.
ZVariant ZDBusVariantCodec::toVariant(const ZDBusValue &value)
{
    switch (value.type) {
    case SD_BUS_TYPE_BOOLEAN:
        return ZVariant(value.bits != 0);
    case SD_BUS_TYPE_BYTE:
    case SD_BUS_TYPE_UINT16:
    case SD_BUS_TYPE_UINT32:
        return ZVariant(static_cast<uint32_t>(value.bits));
    case SD_BUS_TYPE_INT16:
    case SD_BUS_TYPE_INT32:
        // The bits are sign-extended to 64, so narrowing keeps the sign: 0xFFFFFFFFFFFFFFFB
        // becomes -5.
        return ZVariant(static_cast<int32_t>(static_cast<int64_t>(value.bits)));
    case SD_BUS_TYPE_INT64:
        return ZVariant(static_cast<int64_t>(value.bits));
    case SD_BUS_TYPE_UINT64:
        return ZVariant(static_cast<uint64_t>(value.bits));
    case SD_BUS_TYPE_DOUBLE:
        return ZVariant(value.real);
    case SD_BUS_TYPE_STRING:
    case SD_BUS_TYPE_SIGNATURE:
        return ZVariant(ZString::fromUtf8(value.text));
    case SD_BUS_TYPE_OBJECT_PATH:
        return ZVariant::fromValue(ZDBusObjectPath(ZString::fromUtf8(value.text)));
    default:
        return ZVariant::fromValue(ZDBusArgument::Data::wrap(value));
    }
}

namespace {
// ZDBusVariantCodec::toType's value; an invalid variant when it fails.
ZVariant convertedTo(const ZDBusValue &value, int typeId)
{
    if (typeId == ZMetaType::UnknownType)
        return {};
    // Tested before variants are opened, so a caller asking for a ZDBusArgument gets the bus
    // variant itself, not its content.
    if (typeId == ZMetaTypeId<ZDBusArgument>::id())
        return ZVariant::fromValue(ZDBusArgument::Data::wrap(value));
    // Nested variants are opened one level per call; an empty one fails.
    if (value.type == SD_BUS_TYPE_VARIANT)
        return value.children.empty() ? ZVariant() : convertedTo(value.children.front(), typeId);
    if (typeId == ZMetaTypeId<ZDBusObjectPath>::id()) {
        if (value.type != SD_BUS_TYPE_OBJECT_PATH)
            return {};
        return ZVariant::fromValue(ZDBusObjectPath(ZString::fromUtf8(value.text)));
    }
    if (typeId >= ZMetaType::User) {
        // The signatures must match exactly, so the operator never runs on members of another
        // shape: a type declared "(tt)" refuses a "(tu)" value.
        const std::string signature = ZDBusMetaType::typeToSignature(typeId);
        if (signature.empty() || signature != value.signature())
            return {};
        ZVariant result(typeId, nullptr);
        const ZDBusArgument argument = ZDBusArgument::Data::wrap(value);
        if (!result.isValid() || !ZDBusMetaType::demarshall(argument, typeId, result.data()))
            return {};
        return result;
    }
    if (!value.isBasic())
        return {};
    // A bus boolean is a truth value, not a number: true read as a double
    // would be 1.0, a value that no peer meant.
    if ((value.type == SD_BUS_TYPE_BOOLEAN) != (typeId == ZMetaType::Bool))
        return {};
    const ZVariant raw = ZDBusVariantCodec::toVariant(value);
    // A byte read as a signed integer, for example, arrives here as unsigned and still needs the
    // conversion.
    return raw.typeId() == typeId ? raw : raw.converted(typeId);
}
} // namespace

ZDBusResult<ZVariant> ZDBusVariantCodec::toType(const ZDBusValue &value, int typeId)
{
    // An invalid variant is convertedTo's only sign of failure, so it can never be returned as a
    // successful value.
    ZVariant converted = convertedTo(value, typeId);
    if (!converted.isValid())
        return ZDBusError("org.freedesktop.DBus.Error.InvalidSignature",
                          "The value does not convert to the declared type");
    return converted;
}

// True means only that conversion is possible: "s" passes for a double, yet toType still fails if
// the text does not convert.
bool ZDBusVariantCodec::mayConvert(const std::string &signature, int typeId)
{
    if (typeId == ZMetaType::UnknownType || signature.empty())
        return false;
    // The same rules as convertedTo's, on the signature alone.
    if (typeId == ZMetaTypeId<ZDBusArgument>::id() || signature == "v")
        return true;
    if (typeId == ZMetaTypeId<ZDBusObjectPath>::id())
        return signature == "o";
    if (typeId >= ZMetaType::User)
        return signature == ZDBusMetaType::typeToSignature(typeId);
    // Containers such as "as" or "(tt)" end here, since built-in types take only single basic
    // values.
    if (signature.size() != 1 || !std::strchr("ybnqiuxtdsog", signature[0]))
        return false;
    return (signature[0] == SD_BUS_TYPE_BOOLEAN) == (typeId == ZMetaType::Bool);
}

namespace {
// Refuses a stream with an error or a container still open, before `out` is touched, so no partial
// value is appended.
bool appendStream(const ZDBusArgument &argument, std::vector<ZDBusValue> &out)
{
    const ZDBusArgument::Data &data = argument.data();
    if (data.error || !data.openContainers.empty())
        return false;
    out.insert(out.end(), data.values.begin(), data.values.end());
    return true;
}

// ZDBusVariantCodec::fromVariant's values, appended to `out`; false when the
// value has no bus form.
bool appendBusForm(const ZVariant &variant, std::vector<ZDBusValue> &out)
{
    switch (variant.typeId()) {
    case ZMetaType::Bool:
        out.push_back(ZDBusValue::integer(SD_BUS_TYPE_BOOLEAN, variant.toBool() ? 1 : 0));
        return true;
    case ZMetaType::Int:
        // Widening through int64_t gives the sign extension that toVariant relies on: -1 sets all
        // 64 bits.
        out.push_back(ZDBusValue::integer(
            SD_BUS_TYPE_INT32, static_cast<uint64_t>(static_cast<int64_t>(variant.toInt()))));
        return true;
    case ZMetaType::UInt:
        out.push_back(ZDBusValue::integer(SD_BUS_TYPE_UINT32, variant.toUInt()));
        return true;
    case ZMetaType::LongLong:
        out.push_back(
            ZDBusValue::integer(SD_BUS_TYPE_INT64, static_cast<uint64_t>(variant.toLongLong())));
        return true;
    case ZMetaType::ULongLong:
        out.push_back(ZDBusValue::integer(SD_BUS_TYPE_UINT64, variant.toULongLong()));
        return true;
    case ZMetaType::Double:
        out.push_back(ZDBusValue::floating(variant.toDouble()));
        return true;
    case ZMetaType::String:
        out.push_back(ZDBusValue::string(
            SD_BUS_TYPE_STRING, static_cast<const ZString *>(variant.constData())->toStdString()));
        return true;
    default:
        break;
    }
    const int typeId = variant.typeId();
    if (typeId == ZMetaTypeId<ZDBusObjectPath>::id()) {
        const auto *path = static_cast<const ZDBusObjectPath *>(variant.constData());
        if (!path->isValid())
            return false;
        out.push_back(ZDBusValue::string(SD_BUS_TYPE_OBJECT_PATH, path->path().toStdString()));
        return true;
    }
    // The argument already holds bus values, so they are copied as they stand, without a marshall
    // operator.
    if (typeId == ZMetaTypeId<ZDBusArgument>::id())
        return appendStream(*static_cast<const ZDBusArgument *>(variant.constData()), out);
    ZDBusArgument argument;
    // A built-in type not handled above has no bus form. A registered type writes into the local
    // argument, which must then pass the same checks as a caller's stream.
    if (typeId < ZMetaType::User || !ZDBusMetaType::marshall(argument, typeId, variant.constData()))
        return false;
    return appendStream(argument, out);
}
} // namespace

// An argument stream without values succeeds with an empty list, so callers cannot count on a
// first element.
ZDBusResult<std::vector<ZDBusValue>> ZDBusVariantCodec::fromVariant(const ZVariant &variant)
{
    std::vector<ZDBusValue> values;
    if (!appendBusForm(variant, values)) {
        const char *type = variant.typeName();
        return ZDBusError("org.freedesktop.DBus.Error.InvalidArgs", ZString("A value of type ") +
                                                                        (type ? type : "invalid") +
                                                                        " has no bus form");
    }
    return values;
}
