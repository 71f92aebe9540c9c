// A small position plug-in for the discovery tests. One source file builds every
// variant: compile definitions break its metadata in one way each, so that the
// loader's checks meet real libraries.

#include "MetaDataBlockWriter.h"

#include <zu/positioning/ZGeoPositionInfoSource.h>
#include <zu/positioning/ZGeoPositionInfoSourceFactory.h>

#include <cstring>

#ifndef ZU_TEST_PLUGIN_VARIANT
#error "ZU_TEST_PLUGIN_VARIANT names the variant being built"
#endif

namespace {

constexpr PluginDescription description()
{
    PluginDescription d;
#ifdef ZU_TEST_PLUGIN_MAGIC
    d.magic = ZU_TEST_PLUGIN_MAGIC;
#endif
#ifdef ZU_TEST_PLUGIN_MAJOR
    d.major = ZU_TEST_PLUGIN_MAJOR;
#endif
#ifdef ZU_TEST_PLUGIN_MINOR
    d.minor = ZU_TEST_PLUGIN_MINOR;
#endif
#ifdef ZU_TEST_PLUGIN_IID
    d.iid = ZU_TEST_PLUGIN_IID;
#endif
#ifdef ZU_TEST_PLUGIN_PROVIDER
    d.provider = ZU_TEST_PLUGIN_PROVIDER;
#endif
#ifdef ZU_TEST_PLUGIN_PRIORITY
    d.priority = ZU_TEST_PLUGIN_PRIORITY;
#endif
#ifdef ZU_TEST_PLUGIN_NO_POSITION
    d.position = false;
#endif
    return d;
}

constexpr MetaDataBlockWriter block()
{
#ifdef ZU_TEST_PLUGIN_BAD_CBOR
    // A map whose first value has a reserved head (0x1C): no decoder accepts it.
    MetaDataBlockWriter w;
    w.header().indefiniteMap().uint(2).byte(0x1C).breakByte();
    return w;
#else
    return pluginBlock(description());
#endif
}

constexpr MetaDataBlockWriter written = block();

#ifdef ZU_TEST_PLUGIN_NO_SECTION
// The same bytes, but in ordinary read-only data: the loader cannot see them.
const std::array<uint8_t, written.size> metaData = written.first<written.size>();
#else
__attribute__((section(".zumetadata"), used, aligned(8))) const std::array<uint8_t, written.size>
    metaData = written.first<written.size>();
#endif

#ifdef ZU_TEST_PLUGIN_MISMATCH
// What the entry point reports differs from the section the file carries.
constexpr PluginDescription otherDescription()
{
    PluginDescription d = description();
    d.provider = "someoneelse";
    return d;
}
constexpr MetaDataBlockWriter reported = pluginBlock(otherDescription());
#endif

class TestPositionSource : public ZGeoPositionInfoSource
{
public:
    using ZGeoPositionInfoSource::ZGeoPositionInfoSource;

    ZGeoPositionInfo lastKnownFix(bool) const override { return {}; }
    PositioningMethods supportedMethods() const override { return AllPositioningMethods; }
    int minimumInterval() const override { return 1000; }
    Error currentError() const override { return NoError; }
    void startUpdates() override {}
    void endUpdates() override {}
    void requestSingleUpdate(int) override {}
};

class TestPositionPluginRoot : public ZObject, public ZGeoPositionInfoSourceFactory
{
    Z_OBJECT
public:
    ZGeoPositionInfoSource *createPositionSource(ZObject *parent) override
    {
        auto *source = new TestPositionSource(parent);
        source->setObjectName(ZU_TEST_PLUGIN_VARIANT);
        return source;
    }
    ZGeoSatelliteInfoSource *createSatelliteSource(ZObject *) override { return nullptr; }
    ZGeoAreaMonitorSource *createAreaMonitor(ZObject *) override { return nullptr; }
};

const ZMetaObject &TestPositionPluginRoot::staticMetaObject()
{
    static const ZMetaObject metaObject =
        ZMetaObjectBuilder("TestPositionPluginRoot", &ZObject::staticMetaObject()).build();
    return metaObject;
}

const ZMetaObject *TestPositionPluginRoot::metaObject() const
{
    return &staticMetaObject();
}

void *TestPositionPluginRoot::metacast(const char *className)
{
    if (!className)
        return nullptr;
    if (std::strcmp(className, "TestPositionPluginRoot") == 0)
        return this;
    if (std::strcmp(className, ZGeoPositionInfoSourceFactory_iid) == 0)
        return static_cast<ZGeoPositionInfoSourceFactory *>(this);
    return ZObject::metacast(className);
}

int TestPositionPluginRoot::metacall(ZMetaObject::Call call, int index, void **args)
{
    return ZObject::metacall(call, index, args);
}

} // namespace

extern "C" __attribute__((visibility("default"))) const unsigned char *zu_plugin_query_metadata()
{
#ifdef ZU_TEST_PLUGIN_MISMATCH
    return reported.bytes.data();
#else
    return metaData.data();
#endif
}

extern "C" __attribute__((visibility("default"))) ZObject *zu_plugin_instance()
{
    // The host decides when the root object goes; the plug-in never deletes it.
    static ZObject *root = new TestPositionPluginRoot;
    return root;
}
