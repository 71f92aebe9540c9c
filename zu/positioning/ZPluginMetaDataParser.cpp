/*
 * Turns a plug-in's raw metadata block into a ZPositionPluginMetaData, or into nothing plus a
 * reason. The block passes through stages that each rely on the one before: the header check, a
 * token scan that bounds sizes and collections, libcbor's loader, a check of the trailing bytes,
 * then the outer map and the plug-in's own map. The first stage that fails ends the parse. Items
 * read from the maps are borrowed from the loaded root, which parse holds until it returns, so
 * text is copied out of them.
 */
#include "ZPluginMetaDataParser.h"

#include <zu/positioning/ZGeoPositionInfoSourceFactory.h>

#include <cbor.h>

#include <cstring>
#include <limits>
#include <memory>
#include <set>

namespace {

constexpr char Magic[] = "ZUMETADATA !";
// Leaves out the terminating NUL, giving 12 bytes; the zero that follows the magic in the block is
// tested as header byte 12.
constexpr std::size_t MagicSize = sizeof Magic - 1;
// The count covers the whole block and does not go down when a collection ends, so it also limits
// nesting depth: 65 arrays side by side are refused just like 65 nested ones.
constexpr int MaxCollections = 64; // far more than any metadata block needs

struct CborRelease
{
    // cbor_decref wants the address of a pointer, which the by-value parameter supplies. Only the
    // root needs this; releasing it releases the items it holds.
    void operator()(cbor_item_t *item) const { cbor_decref(&item); }
};
using CborItem = std::unique_ptr<cbor_item_t, CborRelease>;

// Returns false in every case so that a check can report and leave in one statement. A null why
// drops the reason.
bool fail(std::string *why, const std::string &reason)
{
    if (why)
        *why = reason;
    return false;
}

// What the token-by-token scan has seen: libcbor's loader allocates room for a
// collection's declared size up front, so a declared size that the remaining
// bytes cannot hold is refused before the loader sees it.
struct ScanState
{
    std::size_t declaredItems = 0;
    int collections = 0;
};

ScanState *scanState(void *context)
{
    return static_cast<ScanState *>(context);
}

void onArrayStart(void *context, std::size_t size)
{
    scanState(context)->declaredItems = size;
    ++scanState(context)->collections;
}

void onMapStart(void *context, std::size_t size)
{
    const std::size_t max = std::numeric_limits<std::size_t>::max();
    // A map of 5 pairs holds 10 items. A pair count that would overflow when doubled becomes the
    // maximum, which the scan then refuses as larger than the remaining bytes.
    scanState(context)->declaredItems = size > max / 2 ? max : size * 2;
    ++scanState(context)->collections;
}

void onIndefiniteStart(void *context)
{
    // There is no declared size to check here, so only the collection count limits these.
    ++scanState(context)->collections;
}
void onTag(void *context, uint64_t)
{
    // A tag wraps another item, so a chain of tags nests as arrays do.
    ++scanState(context)->collections;
}

bool scanCbor(const uint8_t *data, std::size_t size, std::string *why)
{
    cbor_callbacks callbacks = cbor_empty_callbacks;
    callbacks.array_start = onArrayStart;
    callbacks.map_start = onMapStart;
    callbacks.indef_array_start = onIndefiniteStart;
    callbacks.indef_map_start = onIndefiniteStart;
    callbacks.tag = onTag;
    ScanState state;
    std::size_t position = 0;
    // Each call decodes one token. Zero padding passes as well, because a zero byte is CBOR for
    // the integer 0.
    while (position < size) {
        // Cleared for each token, or an earlier collection's size would be compared with the
        // shrinking rest of the block.
        state.declaredItems = 0;
        const cbor_decoder_result result =
            cbor_stream_decode(data + position, size - position, &callbacks, &state);
        if (result.status != CBOR_DECODER_FINISHED || result.read == 0)
            return fail(why, "holds CBOR that does not parse");
        position += result.read;
        // Every item takes at least one byte: in a 20-byte block, a one-byte array head that
        // declares 20 items leaves 19 bytes and is refused.
        if (state.declaredItems > size - position)
            return fail(why, "holds a CBOR collection larger than the block");
        if (state.collections > MaxCollections)
            return fail(why, "holds CBOR nested too deeply");
    }
    return true;
}

std::optional<std::string> textOf(const cbor_item_t *item)
{
    if (!cbor_isa_string(item))
        return std::nullopt;
    if (cbor_string_is_definite(item))
        return std::string(reinterpret_cast<const char *>(cbor_string_handle(item)),
                           cbor_string_length(item));
    // An indefinite-length string arrives in chunks, so "Pro" and "vider" join into "Provider".
    std::string text;
    cbor_item_t **chunks = cbor_string_chunks_handle(item);
    for (std::size_t i = 0; i < cbor_string_chunk_count(item); ++i) {
        const std::optional<std::string> chunk = textOf(chunks[i]);
        if (!chunk)
            return std::nullopt;
        text += *chunk;
    }
    return text;
}

std::optional<bool> boolOf(const cbor_item_t *item)
{
    // libcbor asserts (aborts) when a bool test meets a real float (half,
    // single or double precision): only a simple value may be asked.
    if (!cbor_isa_float_ctrl(item) || cbor_float_get_width(item) != CBOR_FLOAT_0 ||
        !cbor_is_bool(item))
        return std::nullopt;
    return cbor_get_bool(item);
}

bool readKeys(const cbor_item_t *item, std::vector<ZString> *keys)
{
    if (!cbor_isa_array(item))
        return false;
    cbor_item_t **elements = cbor_array_handle(item);
    for (std::size_t i = 0; i < cbor_array_size(item); ++i) {
        const std::optional<std::string> key = textOf(elements[i]);
        if (!key)
            return false;
        // A bad later element leaves the earlier keys in place, which does no harm because parse
        // then discards the whole result.
        keys->push_back(ZString::fromUtf8(*key));
    }
    return true;
}

bool readEntry(const std::string &key, const cbor_item_t *value, ZPositionPluginMetaData *out)
{
    if (key == "Provider") {
        const std::optional<std::string> text = textOf(value);
        out->provider = text ? ZString::fromUtf8(*text) : ZString();
        return text.has_value();
    }
    if (key == "Keys")
        return readKeys(value, &out->keys);
    if (key == "Priority") {
        // Negative integers are a separate CBOR type and fail the first test; the second keeps the
        // cast to int64_t from overflowing.
        if (!cbor_isa_uint(value) ||
            cbor_get_int(value) > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return false;
        out->priority = static_cast<int64_t>(cbor_get_int(value));
        return true;
    }
    bool *flag = key == "Position"    ? &out->position
                 : key == "Satellite" ? &out->satellite
                 : key == "Monitor"   ? &out->monitor
                 : key == "Testable"  ? &out->testable
                                      : nullptr;
    if (!flag)
        return true; // an entry of a later framework version
    const std::optional<bool> state = boolOf(value);
    *flag = state.value_or(false);
    return state.has_value();
}

bool readPluginMap(const cbor_item_t *map, ZPositionPluginMetaData *out, std::string *why)
{
    if (!cbor_isa_map(map))
        return fail(why, "has no map of plug-in entries");
    // Holds unknown entries too, so repeating one of those also rejects the block.
    std::set<std::string> seen;
    const cbor_pair *pairs = cbor_map_handle(map);
    for (std::size_t i = 0; i < cbor_map_size(map); ++i) {
        const std::optional<std::string> key = textOf(pairs[i].key);
        if (!key)
            return fail(why, "has a plug-in entry whose key is not text");
        if (!seen.insert(*key).second)
            return fail(why, "repeats the plug-in entry \"" + *key + "\"");
        if (!readEntry(*key, pairs[i].value, out))
            return fail(why, "has a plug-in entry \"" + *key + "\" of the wrong type");
    }
    if (!seen.count("Provider"))
        return fail(why, "names no \"Provider\"");
    // The entry must be present but may be false. Entries other than these two may be missing and
    // keep their initial values.
    if (!seen.count("Position"))
        return fail(why, "has no \"Position\" entry");
    return true;
}

bool readOuterMap(const cbor_item_t *map, ZPositionPluginMetaData *out, std::string *why)
{
    if (!cbor_isa_map(map))
        return fail(why, "holds CBOR that is not a map");
    // Sized so that keys 2 to 4 index it directly; a null slot means the key has not been seen.
    const cbor_item_t *byKey[5] = {};
    const cbor_pair *pairs = cbor_map_handle(map);
    for (std::size_t i = 0; i < cbor_map_size(map); ++i) {
        if (!cbor_isa_uint(pairs[i].key))
            continue; // keys of other kinds belong to nobody we know
        const uint64_t key = cbor_get_int(pairs[i].key);
        if (key >= 2 && key <= 4) {
            if (byKey[key])
                return fail(why, "repeats the CBOR key " + std::to_string(key));
            byKey[key] = pairs[i].value;
        }
    }
    const std::optional<std::string> iid = byKey[2] ? textOf(byKey[2]) : std::nullopt;
    if (!iid || *iid != ZGeoPositionInfoSourceFactory_iid)
        return fail(why, "is not for the interface " ZGeoPositionInfoSourceFactory_iid);
    const std::optional<std::string> className = byKey[3] ? textOf(byKey[3]) : std::nullopt;
    if (!className)
        return fail(why, "names no class");
    out->className = ZString::fromUtf8(*className);
    if (!byKey[4])
        return fail(why, "has no map of plug-in entries");
    return readPluginMap(byKey[4], out, why);
}

bool checkHeader(const uint8_t *data, std::size_t size, std::string *why)
{
    // Must come first, since the checks below read bytes up to index 15.
    if (size < ZPluginMetaDataParser::MinimumSize)
        return fail(why, "has a metadata block too short to hold anything");
    if (std::memcmp(data, Magic, MagicSize) != 0)
        return fail(why, "has no \"ZUMETADATA !\" magic");
    if (data[12] != 0 || data[15] != 0)
        return fail(why, "has a malformed metadata header");
    // The major version must match exactly and the minor may not be newer: a framework 3.4 would
    // accept 3.2 but refuse 3.5 and 4.0.
    if (data[13] != ZPositionPluginLoader::FrameworkMajor)
        return fail(why, "is built for framework major version " + std::to_string(data[13]));
    if (data[14] > ZPositionPluginLoader::FrameworkMinor)
        return fail(why, "is built for the newer framework version " + std::to_string(data[13]) +
                             "." + std::to_string(data[14]));
    return true;
}

bool onlyZeros(const uint8_t *data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != 0)
            return false;
    }
    return true;
}

} // namespace

std::optional<ZPositionPluginMetaData>
ZPluginMetaDataParser::parse(const uint8_t *data, std::size_t size, std::string *why)
{
    // Null data is refused without a reason. After checkHeader at least one byte follows the
    // header, so the subtraction below cannot wrap.
    if (!data || !checkHeader(data, size, why))
        return std::nullopt;
    const uint8_t *cborData = data + HeaderSize;
    const std::size_t cborSize = size - HeaderSize;
    if (!scanCbor(cborData, cborSize, why))
        return std::nullopt;
    cbor_load_result result = {};
    // Loads a single item; result.read tells where it ends and the padding begins.
    const CborItem root(cbor_load(cborData, cborSize, &result));
    if (!root || result.error.code != CBOR_ERR_NONE) {
        fail(why, "holds CBOR that does not parse");
        return std::nullopt;
    }
    // Zero bytes may pad the section to its alignment; anything else is not ours.
    if (!onlyZeros(cborData + result.read, cborSize - result.read)) {
        fail(why, "has bytes after its CBOR map");
        return std::nullopt;
    }
    // Filled in step by step, but handed out only when both maps have been accepted.
    ZPositionPluginMetaData metaData;
    if (!readOuterMap(root.get(), &metaData, why))
        return std::nullopt;
    return metaData;
}
