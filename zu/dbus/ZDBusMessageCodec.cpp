/*
 * Copies message contents into trees of ZDBusValue and appends such trees to messages, both by
 * recursion over containers. Reading peeks at the next type, then either enters a container and
 * reads its children or hands a basic type to readBasic. Writing goes the other way and derives
 * the contents signature that a container has to be opened with. Both depend on the message's own
 * position, so values are handled strictly in order, and the first negative errno ends the walk
 * with the message left part-way.
 */
#include "ZDBusMessageCodec.h"
#include "ZDBusBasicValue.h"

#include <cerrno>
#include <cstdint>

int ZDBusMessageCodec::read(sd_bus_message *message, std::vector<ZDBusValue> &out)
{
    for (;;) {
        char type = 0;
        const char *contents = nullptr;
        int r = sd_bus_message_peek_type(message, &type, &contents);
        // Zero is the normal end of this level, and the recursive call for a container's children
        // returns through it too. On failure `out` keeps the values read before.
        if (r <= 0)
            return r;
        ZDBusValue value;
        value.type = type;
        if (type == SD_BUS_TYPE_STRUCT || type == SD_BUS_TYPE_DICT_ENTRY ||
            type == SD_BUS_TYPE_ARRAY || type == SD_BUS_TYPE_VARIANT) {
            // An empty array has no child to tell its element type, so the signature is kept;
            // write needs it to open the array again.
            if (type == SD_BUS_TYPE_ARRAY)
                value.elementSignature = contents ? contents : "";
            r = sd_bus_message_enter_container(message, type, contents);
            if (r < 0)
                return r;
            r = read(message, value.children);
            if (r < 0)
                return r;
            // Leaving the container lets the next peek see the sibling that follows it.
            r = sd_bus_message_exit_container(message);
        } else {
            r = readBasic(message, type, value);
        }
        if (r < 0)
            return r;
        out.push_back(std::move(value));
    }
}

int ZDBusMessageCodec::readBasic(sd_bus_message *message, char type, ZDBusValue &value)
{
    ZDBusBasicValue raw{};
    // File descriptors belong to the message and would dangle in a copy.
    if (type == SD_BUS_TYPE_UNIX_FD)
        return -ENOTSUP;
    const int r = sd_bus_message_read_basic(message, type, &raw);
    if (r < 0)
        return r;
    switch (type) {
    case SD_BUS_TYPE_BYTE:
        value.bits = raw.y;
        break;
    case SD_BUS_TYPE_BOOLEAN:
        value.bits = raw.b ? 1 : 0;
        break;
    case SD_BUS_TYPE_INT16:
        // Sign-extended to 64 bits: -1 becomes 0xFFFFFFFFFFFFFFFF, and writeBasic gets 0xFFFF back
        // by keeping the low 16 bits.
        value.bits = static_cast<uint64_t>(static_cast<int64_t>(raw.n));
        break;
    case SD_BUS_TYPE_UINT16:
        value.bits = raw.q;
        break;
    case SD_BUS_TYPE_INT32:
        value.bits = static_cast<uint64_t>(static_cast<int64_t>(raw.i));
        break;
    case SD_BUS_TYPE_UINT32:
        value.bits = raw.u;
        break;
    case SD_BUS_TYPE_INT64:
        value.bits = static_cast<uint64_t>(raw.x);
        break;
    case SD_BUS_TYPE_UINT64:
        value.bits = raw.t;
        break;
    case SD_BUS_TYPE_DOUBLE:
        value.real = raw.d;
        break;
    case SD_BUS_TYPE_STRING:
    case SD_BUS_TYPE_OBJECT_PATH:
    case SD_BUS_TYPE_SIGNATURE:
        // The text is copied because sd-bus's pointer leads into the message and ends with it.
        value.text = raw.s ? raw.s : "";
        break;
    default:
        return -EINVAL;
    }
    return r;
}

int ZDBusMessageCodec::write(sd_bus_message *message, const ZDBusValue &value)
{
    if (value.isBasic())
        return writeBasic(message, value);
    std::string contents;
    if (value.type == SD_BUS_TYPE_ARRAY) {
        contents = value.elementSignature;
    } else if (value.type == SD_BUS_TYPE_VARIANT) {
        // A variant holds exactly one value, whose signature is its contents: "i" for an int32.
        if (value.children.size() != 1)
            return -EINVAL;
        contents = value.children.front().signature();
    } else {
        const std::string whole = value.signature();
        // For a structure of an int32 and a string, "(is)" has size 4, so two characters from
        // index 1 give "is".
        contents = whole.substr(1, whole.size() - 2); // without the brackets
    }
    int r = sd_bus_message_open_container(message, value.type, contents.c_str());
    if (r < 0)
        return r;
    // If a child fails, the container stays open and the message cannot be sent.
    for (const ZDBusValue &child : value.children) {
        r = write(message, child);
        if (r < 0)
            return r;
    }
    return sd_bus_message_close_container(message);
}

int ZDBusMessageCodec::writeBasic(sd_bus_message *message, const ZDBusValue &value)
{
    switch (value.type) {
    case SD_BUS_TYPE_BYTE: {
        const auto v = static_cast<uint8_t>(value.bits);
        return sd_bus_message_append_basic(message, value.type, &v);
    }
    case SD_BUS_TYPE_BOOLEAN: {
        // sd-bus reads a boolean through an int pointer, so a one-byte bool would not do here.
        const int v = value.bits ? 1 : 0;
        return sd_bus_message_append_basic(message, value.type, &v);
    }
    case SD_BUS_TYPE_INT16:
    case SD_BUS_TYPE_UINT16: {
        // Signed and unsigned share a case, since the low 16 bits are the same for both.
        const auto v = static_cast<uint16_t>(value.bits);
        return sd_bus_message_append_basic(message, value.type, &v);
    }
    case SD_BUS_TYPE_INT32:
    case SD_BUS_TYPE_UINT32: {
        const auto v = static_cast<uint32_t>(value.bits);
        return sd_bus_message_append_basic(message, value.type, &v);
    }
    case SD_BUS_TYPE_INT64:
    case SD_BUS_TYPE_UINT64:
        return sd_bus_message_append_basic(message, value.type, &value.bits);
    case SD_BUS_TYPE_DOUBLE:
        return sd_bus_message_append_basic(message, value.type, &value.real);
    case SD_BUS_TYPE_STRING:
    case SD_BUS_TYPE_OBJECT_PATH:
    case SD_BUS_TYPE_SIGNATURE:
        return sd_bus_message_append_basic(message, value.type, value.text.c_str());
    default:
        return -EINVAL;
    }
}
