// The root object behind zu_plugin_instance: its life cycle, its cast by name
// and its factory operations.
#include "PluginLibrary.h"

#include <zu/core/ZObject.h>
#include <zu/core/ZPointer.h>
#include <zu/core/ZVersion.h>
#include <zu/positioning/ZGeoAreaMonitorSource.h>
#include <zu/positioning/ZGeoPositionInfoSourceFactory.h>
#include <zu/positioning/ZGeoSatelliteInfoSource.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Opens the plug-in anew for each test. The library itself is never closed, so a root object left
// alive by one test is the one that a later test in the same process gets.
class RootObject : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so the tests can call the entry
    // points without checking for them.
    void SetUp() override { ASSERT_TRUE(plugin.isLoaded()) << plugin.error(); }

    PluginLibrary plugin;
};

} // namespace

TEST_F(RootObject, SameObjectWhileItLivesNewOneAfterDeletion)
{
    ZObject *first = plugin.instance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(plugin.instance(), first);
    EXPECT_EQ(first->parent(), nullptr);
    EXPECT_STREQ(first->metaObject()->className(), "ZGeoPositionInfoSourceFactoryGeoclue2");

    ZPointer<ZObject> watch(first);
    delete first;
    ASSERT_TRUE(watch.isNull());

    // The new object may lie at the address of the deleted one, so the pointers are not compared;
    // a fresh ZPointer and the class name show that it is a live root.
    ZObject *second = plugin.instance();
    ASSERT_NE(second, nullptr);
    ZPointer<ZObject> secondWatch(second);
    EXPECT_FALSE(secondWatch.isNull());
    EXPECT_STREQ(second->metaObject()->className(), "ZGeoPositionInfoSourceFactoryGeoclue2");
    EXPECT_EQ(plugin.instance(), second);
    delete second;
}

TEST_F(RootObject, HolderKeepsOneHoldOnTheRecord)
{
    ZObject *root = plugin.instance();
    // This hold keeps the record readable after the root is deleted.
    ZTrackingRecord *record = ZTrackingRecord::getAndRef(root);
    // The baseline includes this test's own hold, so the check below compares totals and does not
    // depend on how many holds a living object has.
    const int holds = record->holdCount();
    plugin.instance();
    plugin.instance();
    EXPECT_EQ(record->holdCount(), holds) << "repeated calls take no further holds";
    delete root;
    plugin.instance(); // makes a new root and lets go of the old record
    EXPECT_EQ(record->holdCount(), 1) << "only this test's hold is left";
    EXPECT_FALSE(record->isObjectAlive());
    // Gives back the hold taken by getAndRef(); the record must not be touched after this.
    record->deref();
}

TEST_F(RootObject, MetaObjectHasOnlyItsNameAndObjectAsSuper)
{
    const ZMetaObject *meta = plugin.instance()->metaObject();
    EXPECT_STREQ(meta->className(), "ZGeoPositionInfoSourceFactoryGeoclue2");
    // Compared by address: the plug-in must use the very meta-object of ZObject that this test
    // sees, not an equal copy.
    EXPECT_EQ(meta->superClass(), &ZObject::staticMetaObject());
    // Counts equal to those of ZObject show that the class adds no methods or properties of its
    // own.
    EXPECT_EQ(meta->methodCount(), ZObject::staticMetaObject().methodCount());
    EXPECT_EQ(meta->propertyCount(), ZObject::staticMetaObject().propertyCount());
}

TEST_F(RootObject, CastByName)
{
    ZObject *root = plugin.instance();
    // The dynamic_cast finds the address of the factory base independently of metacast(), which
    // gives the table below something to compare with.
    void *factoryPart = static_cast<void *>(dynamic_cast<ZGeoPositionInfoSourceFactory *>(root));
    ASSERT_NE(factoryPart, nullptr);
    // If both addresses were the same, the table could not tell a cast that returns the root from
    // one that returns the factory part.
    ASSERT_NE(factoryPart, static_cast<void *>(root)) << "the factory part is a second base";

    const std::string iid = ZGeoPositionInfoSourceFactory_iid;
    std::string upperIid = iid;
    for (char &c : upperIid)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Swaps the last three characters for the next minor version: an identifier ending in 6.0
    // would become one ending in 6.1.
    const std::string otherVersion = iid.substr(0, iid.size() - 3) + ZU_VERSION_MAJOR_STR ".1";
    // Makes sure that the three characters cut off above were the whole version, which holds while
    // the major version has one digit.
    ASSERT_EQ(iid.substr(iid.size() - 3), ZU_VERSION_MAJOR_STR ".0");

    struct Case
    {
        const char *name;
        void *expected;
    };
    // The near misses differ in case, by a missing last character or by a trailing space, so a
    // match that ignores case or compares a prefix would show up.
    const Case cases[] = {
        {nullptr, nullptr},
        {"ZGeoPositionInfoSourceFactoryGeoclue2", root},
        {"ZGeoPositionInfoSourceFactory", factoryPart},
        {ZGeoPositionInfoSourceFactory_iid, factoryPart},
        // Everything else is ZObject's answer.
        {"ZObject", root->ZObject::metacast("ZObject")},
        {otherVersion.c_str(), nullptr},
        {upperIid.c_str(), nullptr},
        {"zgeopositioninfosourcefactorygeoclue2", nullptr},
        {"ZGeoPositionInfoSourceFactoryGeoclue", nullptr},
        {"ZGeoPositionInfoSourceFactoryGeoclue2 ", nullptr},
        {"", nullptr},
    };
    for (const Case &c : cases)
        EXPECT_EQ(root->metacast(c.name), c.expected) << (c.name ? c.name : "(no name)");
    // The ZObject entry above takes its expected value from this same call, so a null on both
    // sides would pass there; this line rules that out.
    EXPECT_EQ(root->ZObject::metacast("ZObject"), static_cast<void *>(root));
}

TEST_F(RootObject, OffersNeitherSatelliteSourcesNorAreaMonitors)
{
    // The cast from void pointer is valid because metacast() with this identifier returns the
    // address of the factory part, not that of the root.
    auto *factory = static_cast<ZGeoPositionInfoSourceFactory *>(
        plugin.instance()->metacast(ZGeoPositionInfoSourceFactory_iid));
    ASSERT_NE(factory, nullptr);
    ZObject parent;
    EXPECT_EQ(factory->createSatelliteSource(nullptr), nullptr);
    EXPECT_EQ(factory->createSatelliteSource(&parent), nullptr);
    EXPECT_EQ(factory->createAreaMonitor(nullptr), nullptr);
    EXPECT_EQ(factory->createAreaMonitor(&parent), nullptr);
    // Shows that the refused calls did not leave a half-made object behind under the parent.
    EXPECT_TRUE(parent.children().empty());
}

// A host whose threads ask for the root object first at the same moment gets
// one object, held once: none is lost and the holder is never torn.
TEST_F(RootObject, ThreadsAskingFirstTogetherGetOneObject)
{
    constexpr int Threads = 8;
    // Each thread writes its own element, so no lock is needed, and the elements are read after
    // the joins.
    std::vector<ZObject *> roots(Threads, nullptr);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < Threads; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            // Spins instead of blocking, so that the threads reach instance() as close together as
            // possible.
            while (ready.load() < Threads) {
            } // all start together
            roots[i] = plugin.instance();
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    ASSERT_NE(roots[0], nullptr);
    for (ZObject *root : roots)
        EXPECT_EQ(root, roots[0]);
    // Taken while the root still lives, so that the holds can be counted once it is gone.
    ZTrackingRecord *record = ZTrackingRecord::getAndRef(roots[0]);
    delete roots[0];
    // The call inside replaces the deleted root, which makes the holder drop the old record. A
    // second hold taken in the race would leave the count above 1.
    delete plugin.instance(); // a new root, and the old record let go
    EXPECT_EQ(record->holdCount(), 1) << "the holder kept exactly one hold; this test's is left";
    record->deref();
}
