// The value tree's bound: a variant whose contents would not fit is skipped
// and left empty while the rest is read, a value beyond the bound outside any
// variant fails the read, and a signature says before any decoding whether a
// value can convert to a declared type.
#include "TestTimestamp.h"
#include "ZDBusHandle.h"
#include "ZDBusMessageCodec.h"
#include "ZDBusVariantCodec.h"

#include <gtest/gtest.h>
#include <zu/dbus/ZDBusArgument.h>
#include <zu/dbus/ZDBusMetaType.h>
#include <zu/dbus/ZDBusObjectPath.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

namespace {

using Append = std::function<int(sd_bus_message *)>;

// More bytes than the bound allows as a tree: each becomes a whole value.
constexpr std::size_t TooMany = ZDBusMessageCodec::DecodeLimit / sizeof(ZDBusValue) + 1;

// Appends `count` bytes of value 1 as one `ay`. The wire size stays near `count`, but the tree
// holds a whole ZDBusValue for each byte, so it's the count that decides whether the bound is met.
int appendBytes(sd_bus_message *m, std::size_t count)
{
    const std::vector<uint8_t> bytes(count, 1);
    // sd-bus copies the bytes into the message, so the local vector may go on return.
    return sd_bus_message_append_array(m, 'y', bytes.data(), bytes.size());
}

// Wraps whatever `inner` appends in one variant. `inner` must write exactly one complete value of
// signature `contents`, or closing the container fails. After an error the container stays open,
// so the message can't be used further and callers just pass the code on.
int appendInVariant(sd_bus_message *m, const char *contents, const Append &inner)
{
    int r = sd_bus_message_open_container(m, 'v', contents);
    if (r >= 0)
        r = inner(m);
    return r < 0 ? r : sd_bus_message_close_container(m);
}

struct BoundCase
{
    const char *what;
    Append append;
    // When this is negative, the two expectations below are not compared.
    int result;                // of ZDBusMessageCodec::read: 0, or the negative errno
    std::string signatures;    // of the values read, concatenated
    // Variants only: a plain `ay` adds no flag, so its list is empty.
    std::vector<bool> decoded; // for each top-level variant: whether it holds its value
};

// The closures in the returned cases run after this function has ended, so those using the local
// helpers capture them by copy.
std::vector<BoundCase> boundCases()
{
    // With a limit of 1000 and values of 64 bytes, TooMany would be 1000 / 64 + 1 = 16, and 16 *
    // 64 = 1024 no longer fits.
    const Append bigBytes = [](sd_bus_message *m) { return appendBytes(m, TooMany); };
    // A string is a single value in the tree, so here the length of the text has to use up the
    // bound, not the number of values.
    const Append bigText = [](sd_bus_message *m) {
        const std::string text(ZDBusMessageCodec::DecodeLimit, 'x');
        return sd_bus_message_append_basic(m, 's', text.c_str());
    };
    const Append number = [](sd_bus_message *m) { return sd_bus_message_append(m, "d", 1.5); };
    return {
        {"a large byte array in a variant, then a number",
         [=](sd_bus_message *m) {
             // The number follows the large variant because it can be read only if skipping stops
             // exactly at that variant's end.
             int r = appendInVariant(m, "ay", bigBytes);
             return r < 0 ? r : appendInVariant(m, "d", number);
         },
         0,
         "vv",
         {false, true}},
        {"a large string in a variant",
         [=](sd_bus_message *m) { return appendInVariant(m, "s", bigText); },
         0,
         "v",
         {false}},
        {"a structure holding a large array, in a variant",
         [=](sd_bus_message *m) {
             // Capturing by reference is fine here: the inner function runs before appendInVariant
             // returns.
             return appendInVariant(m, "(ay)", [&](sd_bus_message *inner) {
                 // A structure is opened with type `r` and its bare contents, `ay`; the
                 // parentheses appear only in the variant's signature.
                 int r = sd_bus_message_open_container(inner, 'r', "ay");
                 if (r >= 0)
                     r = bigBytes(inner);
                 return r < 0 ? r : sd_bus_message_close_container(inner);
             });
         },
         0,
         "v",
         {false}},
        {"a small structure in a variant",
         [](sd_bus_message *m) {
             return appendInVariant(m, "(tt)", [](sd_bus_message *inner) {
                 // The append call is variadic and takes 64 bits for each `t`, so the constants
                 // need their explicit type; a plain 5 would be passed as an int.
                 return sd_bus_message_append(inner, "(tt)", uint64_t{5}, uint64_t{7});
             });
         },
         0,
         "v",
         {true}},
        {"a large byte array outside any variant", bigBytes, -E2BIG, "", {}},
        {"a large string outside any variant", bigText, -E2BIG, "", {}},
        {"a small byte array", [](sd_bus_message *m) { return appendBytes(m, 1000); }, 0, "ay", {}},
    };
}

TEST(DBusMessageCodecBoundTest, WhatIsDecodedStaysWithinTheBound)
{
    sd_bus *rawBus = nullptr;
    ASSERT_GE(sd_bus_open_system(&rawBus), 0);
    const ZDBusBusHandle bus(rawBus);
    for (const BoundCase &c : boundCases()) {
        // Each case gets a fresh message, which is never sent: it is built, sealed and read back
        // in this process.
        sd_bus_message *raw = nullptr;
        ASSERT_GE(sd_bus_message_new_signal(bus.get(), &raw, "/io/zuframework/Test",
                                            "io.zuframework.Test", "Values"),
                  0);
        const ZDBusMessageHandle message(raw);
        ASSERT_GE(c.append(message.get()), 0) << c.what;
        // sd-bus reads only sealed messages and appends only to unsealed ones, so this belongs
        // between the two. The cookie 1 merely has to be nonzero.
        ASSERT_GE(sd_bus_message_seal(message.get(), 1, 0), 0) << c.what;
        std::vector<ZDBusValue> values;
        EXPECT_EQ(ZDBusMessageCodec::read(message.get(), values), c.result) << c.what;
        if (c.result < 0)
            continue;
        std::string signatures;
        std::vector<bool> decoded;
        for (const ZDBusValue &value : values) {
            signatures += value.signature();
            // A skipped variant still counts as a value and adds its `v` above; only its missing
            // child shows that the contents were left out. The first case thus gives "vv" with
            // false, true.
            if (value.type == 'v')
                decoded.push_back(!value.children.empty());
        }
        EXPECT_EQ(signatures, c.signatures) << c.what;
        EXPECT_EQ(decoded, c.decoded) << c.what;
    }
}

// A vardict as the portal sends one: the entries that fit are decoded whole
// (those that had to be measured first included), the large one is empty.
TEST(DBusMessageCodecBoundTest, AVardictKeepsEveryEntryButTheLargeOne)
{
    sd_bus *rawBus = nullptr;
    ASSERT_GE(sd_bus_open_system(&rawBus), 0);
    const ZDBusBusHandle bus(rawBus);
    sd_bus_message *raw = nullptr;
    ASSERT_GE(sd_bus_message_new_signal(bus.get(), &raw, "/io/zuframework/Test",
                                        "io.zuframework.Test", "Values"),
              0);
    const ZDBusMessageHandle message(raw);
    sd_bus_message *m = message.get();
    ASSERT_GE(sd_bus_message_open_container(m, 'a', "{sv}"), 0);
    ASSERT_GE(sd_bus_message_append(m, "{sv}", "Timestamp", "(tt)", uint64_t{5}, uint64_t{7}), 0);
    // This entry is built by hand because its bytes come from appendBytes; the closes below run
    // inside out, entry first, then array.
    ASSERT_GE(sd_bus_message_open_container(m, 'e', "sv"), 0);
    ASSERT_GE(sd_bus_message_append(m, "s", "Extra"), 0);
    ASSERT_GE(
        appendInVariant(m, "ay", [](sd_bus_message *inner) { return appendBytes(inner, TooMany); }),
        0);
    ASSERT_GE(sd_bus_message_close_container(m), 0);
    ASSERT_GE(sd_bus_message_append(m, "{sv}", "Description", "s", "a street"), 0);
    ASSERT_GE(sd_bus_message_close_container(m), 0);
    ASSERT_GE(sd_bus_message_seal(m, 1, 0), 0);

    std::vector<ZDBusValue> values;
    ASSERT_EQ(ZDBusMessageCodec::read(m, values), 0);
    // The whole vardict is one top-level value: array, then entries, then key and variant, then
    // the variant's contents.
    ASSERT_EQ(values.size(), 1u);
    const std::vector<ZDBusValue> &entries = values.front().children;
    ASSERT_EQ(entries.size(), 3u);
    // The explicit return type keeps this a reference into `values`; a deduced one would copy the
    // vector.
    const auto contents = [&entries](std::size_t i) -> const std::vector<ZDBusValue> & {
        return entries[i].children.at(1).children; // the entry's variant's value
    };
    // Sizes are asserted, not just expected, because front() on an empty vector is undefined.
    ASSERT_EQ(contents(0).size(), 1u);
    EXPECT_EQ(contents(0).front().signature(), "(tt)");
    ASSERT_EQ(contents(0).front().children.size(), 2u);
    EXPECT_EQ(contents(0).front().children[0].bits, 5u);
    EXPECT_EQ(contents(0).front().children[1].bits, 7u);
    EXPECT_TRUE(contents(1).empty());
    ASSERT_EQ(contents(2).size(), 1u);
    EXPECT_EQ(contents(2).front().text, "a street");
}

TEST(DBusMessageCodecBoundTest, TheSignatureTellsWhetherAValueCanConvert)
{
    // The id exists only once the type is registered, so this precedes the table that uses it.
    const int timestamp = zDBusRegisterMetaType<TestTimestamp>();
    const int path = ZMetaTypeId<ZDBusObjectPath>::id();
    const int argument = ZMetaTypeId<ZDBusArgument>::id();
    const struct
    {
        const char *signature;
        int typeId;
        // A `v` row expects true for any target listed, since the signature doesn't tell what the
        // variant holds. Structures must match field by field: `(tt)` passes for the timestamp,
        // `(tu)` does not.
        bool converts;
    } cases[] = {
        {"d", ZMetaType::Double, true},
        {"i", ZMetaType::Double, true},
        {"ay", ZMetaType::Double, false},
        {"(d)", ZMetaType::Double, false},
        {"b", ZMetaType::Double, false},
        {"b", ZMetaType::Bool, true},
        {"u", ZMetaType::Bool, false},
        {"h", ZMetaType::Int, false},
        {"o", path, true},
        {"s", path, false},
        {"ay", path, false},
        {"v", ZMetaType::Double, true},
        {"v", path, true},
        {"a{sv}", argument, true},
        {"ay", argument, true},
        {"(tt)", timestamp, true},
        {"(tu)", timestamp, false},
        {"ay", timestamp, false},
        {"d", ZMetaType::UnknownType, false},
        {"", ZMetaType::Double, false},
    };
    for (const auto &c : cases) {
        // Only the signature and the type id go in, so the answer can't depend on a value's size
        // or contents.
        EXPECT_EQ(ZDBusVariantCodec::mayConvert(c.signature, c.typeId), c.converts)
            << c.signature << " as type " << c.typeId;
    }
}

} // namespace
