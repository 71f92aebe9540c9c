/*
 * Builds and reads back D-Bus values as a typed tree, one value or container at a time. Written
 * values go to the innermost open container, or to the top level when none is open; closing a
 * container moves it into its parent, so begin and end calls must pair up in nesting order. Reads
 * follow a cursor with one index per level entered, or go straight to an sd-bus message when one
 * is set. Failures throw nothing here: they set one error flag that later reads and writes do not
 * clear, so a caller can run a whole sequence and check hasError() once at the end.
 */
#include "ZDBusArgumentData.h"
#include "ZDBusMessageCodec.h"
#include "ZDBusVariantCodec.h"

#include <systemd/sd-bus-protocol.h>

#include <cstring>
#include <type_traits>

void ZDBusArgument::Data::append(ZDBusValue value)
{
    // A value inside an unfinished container belongs to that container, and reaches the top level
    // only as part of it once the outermost one is closed.
    if (openContainers.empty())
        values.push_back(std::move(value));
    else
        openContainers.back().children.push_back(std::move(value));
}

const std::vector<ZDBusValue> &ZDBusArgument::Data::currentLevel() const
{
    // Each index but the last picks a container to descend into; the last is the position within
    // the level reached. With readPath {1, 0, 2} the level is values[1].children[0].children, and
    // next() then looks at its element 2. The indexes need no range check here because enter()
    // adds a level only after next() has found a container at the current position.
    const std::vector<ZDBusValue> *level = &values;
    for (std::size_t depth = 0; depth + 1 < readPath.size(); ++depth)
        level = &(*level)[readPath[depth]].children;
    return *level;
}

const ZDBusValue *ZDBusArgument::Data::next() const
{
    const std::vector<ZDBusValue> &level = currentLevel();
    return readPath.back() < level.size() ? &level[readPath.back()] : nullptr;
}

// The pointer returned leads into the tree or, while streaming, to the one `streamed` slot, which
// the following take() overwrites; callers copy what they need at once.
const ZDBusValue *ZDBusArgument::Data::take(char type)
{
    if (message) {
        // Starts from a blank value so that no text or number of the previous read remains in it.
        streamed = ZDBusValue{};
        streamed.type = type;
        // readBasic refuses anything that is not a basic value of `type`,
        // and finds nothing at the end of a structure.
        if (ZDBusMessageCodec::readBasic(message, type, streamed) <= 0) {
            error = true;
            return nullptr;
        }
        return &streamed;
    }
    // On a mismatch the cursor stays where it is, so the same value can still be read as another
    // type, though the error remains set.
    const ZDBusValue *value = next();
    if (!value || value->type != type) {
        error = true;
        return nullptr;
    }
    ++readPath.back();
    return value;
}

bool ZDBusArgument::Data::enter(char type)
{
    if (message) {
        const char *contents = type == SD_BUS_TYPE_STRUCT ? structureContents : nullptr;
        if (sd_bus_message_enter_container(message, type, contents) <= 0)
            error = true;
        return !error;
    }
    const ZDBusValue *value = next();
    if (!value || value->type != type) {
        error = true;
        return false;
    }
    // The parent's index keeps pointing at the container while its members are read; leave() moves
    // it on. Reading a two-member structure at the start takes readPath from {0} to {0, 0}, then
    // {0, 2}, and after leave() to {1}.
    readPath.push_back(0);
    return true;
}

void ZDBusArgument::Data::leave()
{
    if (message) {
        // sd-bus refuses to leave a structure that was not read to its end.
        if (sd_bus_message_exit_container(message) < 0)
            error = true;
        return;
    }
    // The top level cannot be left: next() relies on readPath having at least one entry.
    if (readPath.size() < 2) {
        error = true;
        return;
    }
    // Members not yet read are skipped, since the parent's index steps over the container as a
    // whole.
    readPath.pop_back();
    ++readPath.back();
}

ZDBusArgument ZDBusArgument::Data::wrap(ZDBusValue value)
{
    // The fresh cursor stands before the value itself, so a container wrapped here has to be
    // entered before its members can be read.
    ZDBusArgument argument;
    argument.data().values.push_back(std::move(value));
    return argument;
}

ZDBusArgument zStreamingDBusArgument(sd_bus_message *message, const char *structureContents)
{
    ZDBusArgument argument;
    argument.data().message = message;
    argument.data().structureContents = structureContents;
    return argument;
}

namespace {
// A copy of a streaming argument would share the message's read position
// with it, so neither could be trusted any more: both fail, and the reader
// falls back on the value tree.
bool refusedStreamingCopy(ZDBusArgument::Data &source, ZDBusArgument::Data &copy)
{
    if (!source.message)
        return false;
    source.error = true;
    copy = ZDBusArgument::Data{};
    copy.error = true;
    return true;
}
} // namespace

ZDBusArgument::ZDBusArgument() : m_data(std::make_unique<Data>()) {}

ZDBusArgument::ZDBusArgument(const ZDBusArgument &other) : m_data(std::make_unique<Data>())
{
    // Everything is copied, the cursor, open containers and error flag included, so a copy of a
    // half-read argument goes on from the same position without moving the original.
    if (!refusedStreamingCopy(*other.m_data, *m_data))
        *m_data = *other.m_data;
}

ZDBusArgument &ZDBusArgument::operator=(const ZDBusArgument &other)
{
    // The self check has to come first: assigning a streaming argument to itself would otherwise
    // count as a copy, and wipe it.
    if (this != &other && !refusedStreamingCopy(*other.m_data, *m_data))
        *m_data = *other.m_data;
    return *this;
}

ZDBusArgument::~ZDBusArgument() = default;

// Writing.

ZDBusArgument &ZDBusArgument::beginStructure()
{
    ZDBusValue structure;
    structure.type = SD_BUS_TYPE_STRUCT;
    m_data->openContainers.push_back(std::move(structure));
    return *this;
}

ZDBusArgument &ZDBusArgument::endStructure()
{
    // When the innermost container is of another kind it stays open, and values written afterwards
    // still go into it.
    if (m_data->openContainers.empty() ||
        m_data->openContainers.back().type != SD_BUS_TYPE_STRUCT) {
        m_data->error = true;
        return *this;
    }
    // Taken off the stack before append(), which would otherwise see the structure itself as the
    // innermost container and put it inside itself.
    ZDBusValue structure = std::move(m_data->openContainers.back());
    m_data->openContainers.pop_back();
    m_data->append(std::move(structure));
    return *this;
}

ZDBusArgument &ZDBusArgument::beginArray(const char *elementSignature)
{
    ZDBusValue array;
    array.type = SD_BUS_TYPE_ARRAY;
    // The element type is given up front because an empty array has no element to take it from.
    // Null becomes an empty string, as a std::string cannot be assigned a null pointer.
    array.elementSignature = elementSignature ? elementSignature : "";
    m_data->openContainers.push_back(std::move(array));
    return *this;
}

ZDBusArgument &ZDBusArgument::endArray()
{
    if (m_data->openContainers.empty() || m_data->openContainers.back().type != SD_BUS_TYPE_ARRAY) {
        m_data->error = true;
        return *this;
    }
    ZDBusValue array = std::move(m_data->openContainers.back());
    m_data->openContainers.pop_back();
    // Elements are checked only on closing, when all are known. An int32 in an array begun with
    // "s" sets the error, but the array is still added to its parent.
    for (const ZDBusValue &element : array.children) {
        if (element.signature() != array.elementSignature)
            m_data->error = true;
    }
    m_data->append(std::move(array));
    return *this;
}

ZDBusArgument &ZDBusArgument::beginMapEntry()
{
    ZDBusValue entry;
    entry.type = SD_BUS_TYPE_DICT_ENTRY;
    m_data->openContainers.push_back(std::move(entry));
    return *this;
}

// A key and a value, nothing else: the bus takes no other entry.
ZDBusArgument &ZDBusArgument::endMapEntry()
{
    if (m_data->openContainers.empty() ||
        m_data->openContainers.back().type != SD_BUS_TYPE_DICT_ENTRY ||
        m_data->openContainers.back().children.size() != 2 ||
        !m_data->openContainers.back().children.front().isBasic()) {
        m_data->error = true;
        return *this;
    }
    ZDBusValue entry = std::move(m_data->openContainers.back());
    m_data->openContainers.pop_back();
    m_data->append(std::move(entry));
    return *this;
}

namespace {
// Widens to the 64 bits a ZDBusValue stores, keeping the sign: int16_t -2 becomes
// 0xFFFFFFFFFFFFFFFE, while uint16_t 65534 stays 65534. readInteger() narrows back to the same
// number.
template <class T> uint64_t bitsOf(T v)
{
    if constexpr (std::is_signed_v<T>)
        return static_cast<uint64_t>(static_cast<int64_t>(v));
    else
        return static_cast<uint64_t>(v);
}
} // namespace

ZDBusArgument &ZDBusArgument::operator<<(bool v)
{
    m_data->append(ZDBusValue::integer(SD_BUS_TYPE_BOOLEAN, v ? 1 : 0));
    return *this;
}
ZDBusArgument &ZDBusArgument::operator<<(uint8_t v)
{
    m_data->append(ZDBusValue::integer(SD_BUS_TYPE_BYTE, bitsOf(v)));
    return *this;
}
ZDBusArgument &ZDBusArgument::operator<<(int16_t v)
{
    m_data->append(ZDBusValue::integer(SD_BUS_TYPE_INT16, bitsOf(v)));
    return *this;
}
ZDBusArgument &ZDBusArgument::operator<<(uint16_t v)
{
    m_data->append(ZDBusValue::integer(SD_BUS_TYPE_UINT16, bitsOf(v)));
    return *this;
}
ZDBusArgument &ZDBusArgument::operator<<(int32_t v)
{
    m_data->append(ZDBusValue::integer(SD_BUS_TYPE_INT32, bitsOf(v)));
    return *this;
}
ZDBusArgument &ZDBusArgument::operator<<(uint32_t v)
{
    m_data->append(ZDBusValue::integer(SD_BUS_TYPE_UINT32, bitsOf(v)));
    return *this;
}
ZDBusArgument &ZDBusArgument::operator<<(int64_t v)
{
    m_data->append(ZDBusValue::integer(SD_BUS_TYPE_INT64, bitsOf(v)));
    return *this;
}
ZDBusArgument &ZDBusArgument::operator<<(uint64_t v)
{
    m_data->append(ZDBusValue::integer(SD_BUS_TYPE_UINT64, bitsOf(v)));
    return *this;
}
ZDBusArgument &ZDBusArgument::operator<<(double v)
{
    m_data->append(ZDBusValue::floating(v));
    return *this;
}
ZDBusArgument &ZDBusArgument::operator<<(const ZString &v)
{
    m_data->append(ZDBusValue::string(SD_BUS_TYPE_STRING, v.toStdString()));
    return *this;
}
ZDBusArgument &ZDBusArgument::operator<<(const ZDBusObjectPath &v)
{
    // An invalid path is still appended, so the members after it keep their places; only the error
    // flag tells.
    if (!v.isValid())
        m_data->error = true;
    m_data->append(ZDBusValue::string(SD_BUS_TYPE_OBJECT_PATH, v.path().toStdString()));
    return *this;
}

ZDBusArgument &ZDBusArgument::appendVariant(const ZVariant &v)
{
    ZDBusResult<std::vector<ZDBusValue>> inner = ZDBusVariantCodec::fromVariant(v);
    ZDBusValue variant;
    variant.type = SD_BUS_TYPE_VARIANT;
    // A D-Bus variant holds exactly one complete value, so a conversion that yields none or
    // several is refused and nothing is appended.
    if (!inner.ok() || inner.value().size() != 1) {
        m_data->error = true;
        return *this;
    }
    variant.children.push_back(std::move(inner.value().front()));
    m_data->append(std::move(variant));
    return *this;
}

// Reading.

const ZDBusArgument &ZDBusArgument::beginStructure() const
{
    // Handled before next() is asked, because the value tree is empty while streaming. Only a
    // structure is requested from the message, not a dict entry.
    if (m_data->message) {
        m_data->enter(SD_BUS_TYPE_STRUCT);
        return *this;
    }
    // A dict entry reads like a structure of its key and value.
    const ZDBusValue *value = m_data->next();
    // With nothing left to read, the structure type is passed on and enter() sets the error.
    m_data->enter(value && value->type == SD_BUS_TYPE_DICT_ENTRY ? SD_BUS_TYPE_DICT_ENTRY
                                                                 : SD_BUS_TYPE_STRUCT);
    return *this;
}

const ZDBusArgument &ZDBusArgument::endStructure() const
{
    m_data->leave();
    return *this;
}

const ZDBusArgument &ZDBusArgument::beginArray() const
{
    m_data->enter(SD_BUS_TYPE_ARRAY);
    return *this;
}

const ZDBusArgument &ZDBusArgument::endArray() const
{
    m_data->leave();
    return *this;
}

namespace {
// Keeps the low bits that fit T, so a stored 0xFFFFFFFFFFFFFFFE read as int16_t gives -2. The
// output is written on failure too, so callers never see an old value.
template <class T> void readInteger(ZDBusArgument::Data &data, char type, T &out)
{
    const ZDBusValue *value = data.take(type);
    out = value ? static_cast<T>(value->bits) : T(0);
}
} // namespace

const ZDBusArgument &ZDBusArgument::operator>>(bool &v) const
{
    // Accepts only a boolean; an integer of 0 or 1 sets the error and gives false.
    const ZDBusValue *value = m_data->take(SD_BUS_TYPE_BOOLEAN);
    v = value && value->bits != 0;
    return *this;
}
const ZDBusArgument &ZDBusArgument::operator>>(uint8_t &v) const
{
    readInteger(*m_data, SD_BUS_TYPE_BYTE, v);
    return *this;
}
const ZDBusArgument &ZDBusArgument::operator>>(int16_t &v) const
{
    readInteger(*m_data, SD_BUS_TYPE_INT16, v);
    return *this;
}
const ZDBusArgument &ZDBusArgument::operator>>(uint16_t &v) const
{
    readInteger(*m_data, SD_BUS_TYPE_UINT16, v);
    return *this;
}
const ZDBusArgument &ZDBusArgument::operator>>(int32_t &v) const
{
    readInteger(*m_data, SD_BUS_TYPE_INT32, v);
    return *this;
}
const ZDBusArgument &ZDBusArgument::operator>>(uint32_t &v) const
{
    readInteger(*m_data, SD_BUS_TYPE_UINT32, v);
    return *this;
}
const ZDBusArgument &ZDBusArgument::operator>>(int64_t &v) const
{
    readInteger(*m_data, SD_BUS_TYPE_INT64, v);
    return *this;
}
const ZDBusArgument &ZDBusArgument::operator>>(uint64_t &v) const
{
    readInteger(*m_data, SD_BUS_TYPE_UINT64, v);
    return *this;
}
const ZDBusArgument &ZDBusArgument::operator>>(double &v) const
{
    const ZDBusValue *value = m_data->take(SD_BUS_TYPE_DOUBLE);
    v = value ? value->real : 0.0;
    return *this;
}
const ZDBusArgument &ZDBusArgument::operator>>(ZString &v) const
{
    const ZDBusValue *value = m_data->take(SD_BUS_TYPE_STRING);
    v = value ? ZString::fromUtf8(value->text) : ZString();
    return *this;
}
const ZDBusArgument &ZDBusArgument::operator>>(ZDBusObjectPath &v) const
{
    const ZDBusValue *value = m_data->take(SD_BUS_TYPE_OBJECT_PATH);
    v = value ? ZDBusObjectPath(ZString::fromUtf8(value->text)) : ZDBusObjectPath();
    return *this;
}

const ZDBusArgument &ZDBusArgument::readVariant(ZVariant &v) const
{
    if (m_data->message) { // not served while streaming
        m_data->error = true;
        v = ZVariant();
        return *this;
    }
    // Takes the variant as a whole and converts what is inside, so the cursor ends up past it
    // without an enter() and leave() pair.
    const ZDBusValue *value = m_data->take(SD_BUS_TYPE_VARIANT);
    v = value && !value->children.empty() ? ZDBusVariantCodec::toVariant(value->children.front())
                                          : ZVariant();
    return *this;
}

std::string ZDBusArgument::signature() const
{
    if (m_data->message) { // not served while streaming
        m_data->error = true;
        return {};
    }
    // Joins the finished top-level values, wherever the cursor stands; containers still open are
    // not among them yet.
    std::string result;
    for (const ZDBusValue &value : m_data->values)
        result += value.signature();
    return result;
}

std::string ZDBusArgument::currentSignature() const
{
    if (m_data->message) { // not served while streaming
        m_data->error = true;
        return {};
    }
    // Looks without advancing, so a reader can choose the type to read next; the result is empty
    // at the end of the current level.
    const ZDBusValue *value = m_data->next();
    return value ? value->signature() : std::string();
}

bool ZDBusArgument::atEnd() const
{
    if (m_data->message) {
        // Passing false asks about the container being read, not the whole message. A failure
        // counts as the end, so that a loop reading until atEnd() stops.
        const int r = sd_bus_message_at_end(m_data->message, false);
        if (r < 0)
            m_data->error = true;
        return r != 0;
    }
    return m_data->next() == nullptr;
}

bool ZDBusArgument::hasError() const
{
    return m_data->error;
}
