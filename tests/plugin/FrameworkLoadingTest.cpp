// The plug-in as applications meet it: found and loaded by the framework,
// making sources that live on their own.
#include "PluginLibrary.h"

#include <support/PrivateBus.h>
#include <support/SimulatorProcess.h>

#include <zu/core/ZCoreApplication.h>
#include <zu/core/ZEventLoop.h>
#include <zu/core/ZPointer.h>
#include <zu/core/ZTimer.h>
#include <zu/positioning/ZGeoPositionInfoSource.h>
#include <zu/positioning/ZGeoPositionInfoSourceFactory.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// The cast from metacast's untyped result is valid because the interface id names exactly this
// type. The root must not be null; one without the interface gives a null factory.
ZGeoPositionInfoSourceFactory *factoryOf(ZObject *root)
{
    return static_cast<ZGeoPositionInfoSourceFactory *>(
        root->metacast(ZGeoPositionInfoSourceFactory_iid));
}

// A single update from `source`, waited for at most `timeoutMs`.
std::optional<ZGeoPositionInfo> singleUpdate(ZGeoPositionInfoSource *source, int timeoutMs = 10000)
{
    // Stays empty when the wait ends by timeout or error, so callers test it before reading the
    // position.
    std::optional<ZGeoPositionInfo> received;
    ZEventLoop loop;
    // Declared after the loop and the result, so it is destroyed first and its connections end
    // before the variables their handlers refer to.
    ZObject context;
    ZObject::connect(source, &ZGeoPositionInfoSource::positionUpdated, &context,
                     [&](const ZGeoPositionInfo &info) {
                         received = info;
                         loop.quit();
                     });
    ZObject::connect(source, &ZGeoPositionInfoSource::updateTimeout, &context,
                     [&] { loop.quit(); });
    ZObject::connect(source, &ZGeoPositionInfoSource::error, &context, [&] { loop.quit(); });
    // A backstop in case the source stays silent. With the default of 10000 ms it comes after the
    // 5000 ms the request itself is given, so the source's own updateTimeout normally ends the
    // wait first.
    ZTimer::singleShot(timeoutMs, &context, [&] { loop.quit(); });
    source->requestSingleUpdate(5000);
    loop.exec();
    return received;
}

// A private bus with the simulator serving a fixed position.
class FrameworkLoading : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.isRunning());
        // Must come before the first system-bus connection of the process, or the sources would
        // look for the service on another bus.
        bus.exportAsSystemBus();
        simulator = std::make_unique<zutest::SimulatorProcess>(
            bus.address(), std::vector<std::string>{"--position", "52.52,13.405,34,5"});
        ASSERT_TRUE(simulator->start());
        ZCoreApplication::setApplicationName("zu-plugin-test");
        ASSERT_TRUE(plugin.isLoaded()) << plugin.error();
    }

    // Declared first and so destroyed last, after the plug-in and the simulator that use it.
    zutest::PrivateBus bus;
    std::unique_ptr<zutest::SimulatorProcess> simulator;
    PluginLibrary plugin;
};

} // namespace

TEST_F(FrameworkLoading, ListsAndCreatesTheGeoclue2Source)
{
    // Listing and creating are checked separately: the name must be offered by the framework
    // before a source is made from it.
    const std::vector<ZString> names = ZGeoPositionInfoSource::availableSources();
    EXPECT_NE(std::find(names.begin(), names.end(), ZString("geoclue2")), names.end());

    ZObject parent;
    ZGeoPositionInfoSource *source = ZGeoPositionInfoSource::createSource("geoclue2", &parent);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->parent(), &parent);
    EXPECT_STREQ(source->metaObject()->className(), "ZGeoPositionInfoSourceGeoclue2");
    EXPECT_EQ(source->minimumInterval(), 1000);
    EXPECT_EQ(source->currentError(), ZGeoPositionInfoSource::NoError);

    const std::optional<ZGeoPositionInfo> position = singleUpdate(source);
    ASSERT_TRUE(position);
    // The coordinates given to the simulator with --position in SetUp(), so the value has
    // travelled the whole way from the service to the application.
    EXPECT_DOUBLE_EQ(position->coordinate().latitude(), 52.52);
    EXPECT_DOUBLE_EQ(position->coordinate().longitude(), 13.405);
}

TEST_F(FrameworkLoading, UnknownProviderGivesNoSource)
{
    ZObject parent;
    EXPECT_EQ(ZGeoPositionInfoSource::createSource("no-such-provider", &parent), nullptr);
    // A failed creation must not leave a half-made object behind in the parent.
    EXPECT_TRUE(parent.children().empty());
}

TEST_F(FrameworkLoading, TwoSourcesFromOneFactoryAreIndependent)
{
    ZGeoPositionInfoSourceFactory *factory = factoryOf(plugin.instance());
    ASSERT_NE(factory, nullptr);
    // Made without a parent, so the unique_ptr is the only owner and each source can be deleted on
    // its own.
    std::unique_ptr<ZGeoPositionInfoSource> first(factory->createPositionSource(nullptr));
    std::unique_ptr<ZGeoPositionInfoSource> second(factory->createPositionSource(nullptr));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->parent(), nullptr);
    EXPECT_EQ(second->parent(), nullptr);

    // State shared between the sources would show up here as 5000 instead of 0.
    first->setUpdateInterval(5000);
    EXPECT_EQ(second->updateInterval(), 0);
    // Deleted before the second is used, so anything the two shared and the first tore down would
    // make the update below fail.
    first.reset();
    ASSERT_TRUE(singleUpdate(second.get())) << "the other source still works";
}

TEST_F(FrameworkLoading, DeletedRootObjectLeavesItsSourcesWorking)
{
    ZObject *root = plugin.instance();
    std::unique_ptr<ZGeoPositionInfoSource> source(factoryOf(root)->createPositionSource(nullptr));
    ASSERT_TRUE(source);
    // Turns null if the source is deleted along with the root, which the unique_ptr alone could
    // not show.
    ZPointer<ZGeoPositionInfoSource> watch(source.get());
    delete root;
    ASSERT_FALSE(watch.isNull());
    // Being alive is not enough: the source must still get a position from the service without its
    // root.
    const std::optional<ZGeoPositionInfo> position = singleUpdate(source.get());
    ASSERT_TRUE(position);
    EXPECT_TRUE(position->isValid());
    EXPECT_NE(plugin.instance(), nullptr) << "a new root object after the old one is gone";
}
