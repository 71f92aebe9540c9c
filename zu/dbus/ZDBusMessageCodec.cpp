/*
 * Turns the values at a message's read cursor into owned trees, and trees back into message
 * contents. A read goes readLevel, readOne and back to readLevel for each container, all drawing
 * on one budget, so nested values count against the same limit as outer ones. A variant is first
 * measured by a dry run over its contents, then either rewound and decoded or passed over. The
 * message's cursor is the state these steps share: a container can be left only once its contents
 * are read to the end. Writing recurses the same way, with container signatures taken from the
 * tree.
 */
#include "ZDBusMessageCodec.h"
#include "ZDBusBasicValue.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// What one value costs in a tree, besides its text.
constexpr std::size_t ValueCost = sizeof(ZDBusValue);

bool isContainer(char type)
{
    return type == SD_BUS_TYPE_STRUCT || type == SD_BUS_TYPE_DICT_ENTRY ||
           type == SD_BUS_TYPE_ARRAY || type == SD_BUS_TYPE_VARIANT;
}

bool isText(char type)
{
    return type == SD_BUS_TYPE_STRING || type == SD_BUS_TYPE_OBJECT_PATH ||
           type == SD_BUS_TYPE_SIGNATURE;
}

// The size of one element of an array of fixed-size values as it lies in the
// message (a boolean takes four bytes there); 0 for any other element.
std::size_t fixedSize(const char *element)
{
    // A second character means a longer element signature, such as "ay" or "(ii)", whose elements
    // need not have one size.
    if (!element || element[0] == 0 || element[1] != 0)
        return 0;
    switch (element[0]) {
    case SD_BUS_TYPE_BYTE:
        return 1;
    case SD_BUS_TYPE_INT16:
    case SD_BUS_TYPE_UINT16:
        return 2;
    case SD_BUS_TYPE_BOOLEAN:
    case SD_BUS_TYPE_INT32:
    case SD_BUS_TYPE_UINT32:
        return 4;
    case SD_BUS_TYPE_INT64:
    case SD_BUS_TYPE_UINT64:
    case SD_BUS_TYPE_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

// Adds to `cost` what a tree of the rest of the current level would cost,
// reading the level to its end without keeping anything. An array of
// fixed-size values is taken in one step, whatever its length.
int measureLevel(sd_bus_message *message, std::size_t &cost)
{
    for (;;) {
        char type = 0;
        const char *contents = nullptr;
        int r = sd_bus_message_peek_type(message, &type, &contents);
        // Zero is the end of the level and the normal way out; callers test only for negative
        // results.
        if (r <= 0)
            return r;
        cost += ValueCost;
        // The charge must equal what readOne would take for the same array. For "ad" with 80 bytes
        // of data that is 80 / 8 = 10 values, plus the one already added for the array itself.
        if (const std::size_t size = type == SD_BUS_TYPE_ARRAY ? fixedSize(contents) : 0) {
            const void *items = nullptr;
            std::size_t bytes = 0;
            if ((r = sd_bus_message_read_array(message, contents[0], &items, &bytes)) < 0)
                return r;
            cost += bytes / size * ValueCost;
        } else if (isContainer(type)) {
            if ((r = sd_bus_message_enter_container(message, type, contents)) < 0 ||
                (r = measureLevel(message, cost)) < 0 ||
                (r = sd_bus_message_exit_container(message)) < 0)
                return r;
        } else {
            ZDBusBasicValue raw{};
            if ((r = sd_bus_message_read_basic(message, type, &raw)) < 0)
                return r;
            if (isText(type) && raw.s)
                cost += std::strlen(raw.s);
        }
    }
}

// The value of `raw`, read as `type`, into `value`; false for a type that a
// tree does not hold.
bool assignBasic(char type, const ZDBusBasicValue &raw, ZDBusValue &value)
{
    switch (type) {
    case SD_BUS_TYPE_BYTE:
        value.bits = raw.y;
        return true;
    case SD_BUS_TYPE_BOOLEAN:
        value.bits = raw.b ? 1 : 0;
        return true;
    case SD_BUS_TYPE_INT16:
        // Signed values are sign-extended to 64 bits: an int16 of -2 is kept as
        // 0xFFFFFFFFFFFFFFFE. writeBasic cuts it back to 0xFFFE, which is -2 again.
        value.bits = static_cast<uint64_t>(static_cast<int64_t>(raw.n));
        return true;
    case SD_BUS_TYPE_UINT16:
        value.bits = raw.q;
        return true;
    case SD_BUS_TYPE_INT32:
        value.bits = static_cast<uint64_t>(static_cast<int64_t>(raw.i));
        return true;
    case SD_BUS_TYPE_UINT32:
        value.bits = raw.u;
        return true;
    case SD_BUS_TYPE_INT64:
        value.bits = static_cast<uint64_t>(raw.x);
        return true;
    case SD_BUS_TYPE_UINT64:
        value.bits = raw.t;
        return true;
    case SD_BUS_TYPE_DOUBLE:
        value.real = raw.d;
        return true;
    case SD_BUS_TYPE_STRING:
    case SD_BUS_TYPE_OBJECT_PATH:
    case SD_BUS_TYPE_SIGNATURE:
        value.text = raw.s ? raw.s : "";
        return true;
    default:
        return false;
    }
}

} // namespace

int ZDBusMessageCodec::read(sd_bus_message *message, std::vector<ZDBusValue> &out)
{
    // Each call starts with a full 4 MiB (4194304 bytes), shared by everything it reads.
    std::size_t budget = DecodeLimit;
    return readLevel(message, out, budget);
}

int ZDBusMessageCodec::readLevel(sd_bus_message *message, std::vector<ZDBusValue> &out,
                                 std::size_t &budget)
{
    for (;;) {
        ZDBusValue value;
        const int r = readOne(message, value, budget);
        // On failure the values read before it stay in `out`; the one that failed is dropped.
        if (r <= 0)
            return r;
        out.push_back(std::move(value));
    }
}

int ZDBusMessageCodec::readOne(sd_bus_message *message, ZDBusValue &value, std::size_t &budget)
{
    char type = 0;
    const char *contents = nullptr;
    int r = sd_bus_message_peek_type(message, &type, &contents);
    if (r <= 0)
        return r;
    // Compared before subtracting, because the unsigned budget would otherwise wrap round to a
    // huge allowance.
    if (budget < ValueCost)
        return -E2BIG;
    budget -= ValueCost;
    value.type = type;
    if (type == SD_BUS_TYPE_VARIANT) {
        r = readVariant(message, contents, value, budget);
    } else if (isContainer(type)) {
        // Kept because an empty array has no child to tell its element type, and write needs the
        // signature to open the array again.
        if (type == SD_BUS_TYPE_ARRAY)
            value.elementSignature = contents ? contents : "";
        if ((r = sd_bus_message_enter_container(message, type, contents)) >= 0 &&
            (r = readLevel(message, value.children, budget)) >= 0)
            r = sd_bus_message_exit_container(message);
    } else {
        // File descriptors belong to the message and would dangle in a copy.
        if (type == SD_BUS_TYPE_UNIX_FD)
            return -ENOTSUP;
        ZDBusBasicValue raw{};
        if ((r = sd_bus_message_read_basic(message, type, &raw)) < 0)
            return r;
        // The text is charged by its length before assignBasic copies it, so an oversized string
        // is refused without being duplicated.
        const std::size_t length = isText(type) && raw.s ? std::strlen(raw.s) : 0;
        if (length > budget)
            return -E2BIG;
        budget -= length;
        if (!assignBasic(type, raw, value))
            return -EINVAL;
    }
    // Any success becomes 1, since a 0 passed on from sd-bus would look to readLevel like the end
    // of the level.
    return r < 0 ? r : 1;
}

int ZDBusMessageCodec::readVariant(sd_bus_message *message, const char *contents, ZDBusValue &value,
                                   std::size_t &budget)
{
    int r = sd_bus_message_enter_container(message, SD_BUS_TYPE_VARIANT, contents);
    // The caller has already peeked a variant here, so finding nothing to enter means a malformed
    // message, not an end.
    if (r <= 0)
        return r < 0 ? r : -EBADMSG;
    // A single number needs no look ahead; anything else is measured first
    // and decoded only when it fits in what is left.
    const bool small = contents && contents[0] != 0 && contents[1] == 0 &&
                       !isContainer(contents[0]) && !isText(contents[0]);
    // "d" counts as small; "s" and "ad" do not, as their size is known only from the data.
    std::size_t cost = 0;
    if (!small && (r = measureLevel(message, cost)) < 0)
        return r;
    // When the contents are too large, the measuring has already moved the cursor to their end, so
    // the variant can be left at once with no children and the values after it still read. Nested
    // variants are part of the cost: once an outer one fits, those inside it fit too.
    if (small || cost <= budget) {
        // Rewinds only to the start of the variant just entered, not of the whole message, undoing
        // the measuring pass.
        if ((!small && (r = sd_bus_message_rewind(message, 0)) < 0) ||
            (r = readLevel(message, value.children, budget)) < 0)
            return r;
    }
    return sd_bus_message_exit_container(message);
}

std::string ZDBusMessageCodec::nextSignature(sd_bus_message *message)
{
    char type = 0;
    const char *contents = nullptr;
    // Peeking leaves the cursor in place, so the value can still be read afterwards.
    if (sd_bus_message_peek_type(message, &type, &contents) <= 0)
        return {};
    const std::string inner = contents ? contents : "";
    // Structures and dictionary entries have type codes of their own that do not appear in
    // signatures, hence the brackets: contents "tt" become "(tt)". A variant is just "v", whatever
    // it holds.
    switch (type) {
    case SD_BUS_TYPE_ARRAY:
        return "a" + inner;
    case SD_BUS_TYPE_STRUCT:
        return "(" + inner + ")";
    case SD_BUS_TYPE_DICT_ENTRY:
        return "{" + inner + "}";
    default:
        return std::string(1, type);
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
    // At the end of the container `value` stays untouched. Otherwise only its payload is set, not
    // `value.type`, and no budget applies.
    if (r > 0 && !assignBasic(type, raw, value))
        return -EINVAL;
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
        // A variant holds exactly one value. One that a read left empty because its contents were
        // too large therefore cannot be written back.
        if (value.children.size() != 1)
            return -EINVAL;
        contents = value.children.front().signature();
    } else {
        // For "(tt)", of size 4, this takes 2 characters from position 1: "tt".
        const std::string whole = value.signature();
        contents = whole.substr(1, whole.size() - 2); // without the brackets
    }
    int r = sd_bus_message_open_container(message, value.type, contents.c_str());
    if (r < 0)
        return r;
    // A failing child ends the write with the container still open and the earlier children
    // already appended.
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
        // sd-bus reads through the pointer as many bytes as the type has, so each narrow value is
        // copied to a variable of that width; pointing at `bits` would give the wrong bytes on a
        // big-endian machine.
        const auto v = static_cast<uint8_t>(value.bits);
        return sd_bus_message_append_basic(message, value.type, &v);
    }
    case SD_BUS_TYPE_BOOLEAN: {
        // sd-bus takes a boolean as an int, although it is a single bit of information.
        const int v = value.bits ? 1 : 0;
        return sd_bus_message_append_basic(message, value.type, &v);
    }
    case SD_BUS_TYPE_INT16:
    case SD_BUS_TYPE_UINT16: {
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
