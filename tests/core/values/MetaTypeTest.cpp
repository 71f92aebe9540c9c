/*
 * Checks the registry that ties type names to integer ids and, for an id, creates and destroys
 * values of that type. The first tests cover names: fixed built-in ids, spellings reduced to one
 * form, and registration that gives one name one id, from several threads too. The later ones
 * create values through the registry, first directly and then inside ZVariant, where Counted's
 * instance counter shows whether copies and destructions balance. Names registered by one test
 * stay known to the process, so tests should not reuse a name with another meaning.
 */
#include <zu/core/ZMetaType.h>
#include <zu/core/ZVariant.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Counts live instances, so that a leaked or doubly destroyed value shows.
struct Counted
{
    static inline int live = 0;
    static inline int constructed = 0;
    int value = 0;
    Counted() { ++live, ++constructed; }
    explicit Counted(int v) : value(v) { ++live, ++constructed; }
    Counted(const Counted &other) : value(other.value) { ++live, ++constructed; }
    Counted &operator=(const Counted &) = default;
    ~Counted() { --live; }
};

} // namespace

// Stands at global scope, between the two unnamed namespace blocks, because the tests below need
// ZMetaTypeId<Counted> to be declared first.
Z_DECLARE_METATYPE(Counted)

namespace {

TEST(MetaType, BuiltinsHaveFixedIdsAndNames)
{
    // The ids are written as plain numbers rather than enumerators, so that renumbering the enum
    // fails here.
    const std::pair<int, const char *> builtins[] = {{1, "bool"},    {2, "int"},    {3, "uint"},
                                                     {4, "int64"},   {5, "uint64"}, {6, "double"},
                                                     {10, "ZString"}};
    for (const auto &[id, name] : builtins) {
        EXPECT_STREQ(ZMetaType::typeName(id), name);
        EXPECT_EQ(ZMetaType::type(name), id);
    }
    // Id 7 lies in the gap between double (6) and ZString (10) and has no name.
    EXPECT_EQ(ZMetaType::typeName(7), nullptr);
    EXPECT_FALSE(ZMetaType::isRegistered(ZMetaType::User + 100000));
}

TEST(MetaType, NormalizesSpellings)
{
    // Three things are checked: aliases collapse to one name, const, & and spare spaces go, and
    // names that merely contain a known word stay whole, such as "Timestamp" and "constant".
    const std::pair<const char *, const char *> cases[] = {
        {"unsigned int", "uint"},
        {"  unsigned   int ", "uint"},
        {"unsigned", "uint"},
        {"uint32_t", "uint"},
        {"int32_t", "int"},
        {"long long", "int64"},
        {"int64_t", "int64"},
        {"qint64", "int64"},
        {"unsigned long long", "uint64"},
        {"uint64_t", "uint64"},
        {"const ZString &", "ZString"},
        {"const ZString&", "ZString"},
        {"ZGeoPositionInfo", "ZGeoPositionInfo"},
        {"Timestamp", "Timestamp"},
        {"ZDBusObjectPath", "ZDBusObjectPath"},
        {"ZGeoPositionInfoSource :: Error", "ZGeoPositionInfoSource::Error"},
        {"constant", "constant"}, // a name that merely starts with "const"
        {"ZList < int >", "ZList<int>"},
    };
    for (const auto &[spelling, normalized] : cases)
        EXPECT_EQ(ZMetaType::normalizedType(spelling), normalized) << spelling;
    // The lookup normalizes first: dropping const and & leaves "unsigned int", which becomes
    // "uint", id 3.
    EXPECT_EQ(ZMetaType::type("const unsigned int &"), ZMetaType::UInt);
}

void destroyInt(void *p)
{
    delete static_cast<int *>(p);
}

// A null source asks for a default value, here 0. The result comes from new int, so it must be
// paired with destroyInt.
void *makeInt(const void *copy)
{
    return new int(copy ? *static_cast<const int *>(copy) : 0);
}

TEST(MetaType, SameNameSameId)
{
    // The callbacks handle plain ints, as this test registers names and never creates a value
    // under them.
    const int first = ZMetaType::registerNormalizedType("Timestamp", destroyInt, makeInt);
    EXPECT_GE(first, ZMetaType::User);
    EXPECT_EQ(ZMetaType::registerNormalizedType("Timestamp", destroyInt, makeInt), first);
    EXPECT_EQ(ZMetaType::type(" Timestamp "), first);
    EXPECT_STREQ(ZMetaType::typeName(first), "Timestamp");
    const int other = ZMetaType::registerNormalizedType("OtherValue", destroyInt, makeInt);
    EXPECT_NE(other, first);
    EXPECT_GE(other, ZMetaType::User);
    // A built-in name keeps its fixed id.
    EXPECT_EQ(ZMetaType::registerNormalizedType("uint", destroyInt, makeInt), ZMetaType::UInt);
}

TEST(MetaType, ConcurrentRegistrationGivesOneId)
{
    // Sized before the threads start and not resized after, so each thread can write its own
    // element without a lock. The joins below make those writes visible to the comparison.
    std::vector<int> ids(8);
    std::vector<std::thread> threads;
    threads.reserve(ids.size());
    for (int &id : ids)
        threads.emplace_back(
            [&id] { id = ZMetaType::registerNormalizedType("RacedType", destroyInt, makeInt); });
    for (std::thread &t : threads)
        t.join();
    for (const int id : ids)
        EXPECT_EQ(id, ids.front());
}

TEST(MetaType, CreateAndDestroyBuiltinsAndUnknown)
{
    const uint32_t seven = 7;
    void *copy = ZMetaType::create(ZMetaType::UInt, &seven);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(*static_cast<uint32_t *>(copy), 7u);
    ZMetaType::destroy(ZMetaType::UInt, copy);
    void *text = ZMetaType::create(ZMetaType::String);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(static_cast<ZString *>(text)->isEmpty());
    ZMetaType::destroy(ZMetaType::String, text);
    EXPECT_EQ(ZMetaType::create(ZMetaType::User + 100000), nullptr);
}

TEST(MetaType, UserTypeValuesAreCopiedAndDestroyedThroughTheRegistry)
{
    // The balance below is absolute, so it must start from zero.
    Counted::live = 0;
    {
        const Counted original(5);
        ZVariant a = ZVariant::fromValue(original);
        EXPECT_EQ(a.typeId(), ZMetaType::type("Counted"));
        EXPECT_STREQ(a.typeName(), "Counted");
        ZVariant b = a;
        ZVariant c = std::move(a);
        // A null source default-constructs the value, hence the 0 read from d below.
        ZVariant d(ZMetaTypeId<Counted>::id(), nullptr);
        EXPECT_EQ(d.value<Counted>().value, 0);
        EXPECT_EQ(b.value<Counted>().value, 5);
        EXPECT_EQ(c.value<Counted>().value, 5);
        b = c; // replaces b's value: the old one must be destroyed
        // Changing the held type must destroy the Counted that d held. The moved-from a holds none
        // either, which leaves three.
        d = ZVariant(int32_t{1});
        EXPECT_EQ(Counted::live, 3); // original, b, c
        // A user type converts only to itself.
        EXPECT_FALSE(c.convert(ZMetaType::Int));
        EXPECT_FALSE(c.converted(ZMetaType::String).isValid());
        EXPECT_TRUE(c.convert(c.typeId()));
        EXPECT_EQ(c.value<Counted>().value, 5);
        // An int cannot become a Counted, so value() falls back to a default-constructed one.
        EXPECT_EQ(ZVariant(ZMetaType::Int, nullptr).value<Counted>().value, 0);
    }
    EXPECT_EQ(Counted::live, 0);
}

} // namespace
