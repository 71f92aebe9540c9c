// A location service that the bus daemon starts on demand, as GeoClue2 is on
// a desktop: when it dies under a running source, nothing announces a new
// owner, and the source's next CreateClient is what starts it again.
#include <source/ZGeoPositionInfoSourceGeoclue2.h>

#include <support/ActivatingBus.h>
#include <support/BusConnection.h>
#include <support/LoopWait.h>
#include <support/PrivateBus.h>

#include <zu/core/ZCoreApplication.h>
#include <zu/core/ZLoggingCategory.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <systemd/sd-bus.h>

namespace {

bool waitUntil(const std::function<bool()> &done, int timeoutMs = 10000)
{
    return runLoopUntil(done, timeoutMs);
}

// The test's bus configuration with a service directory that starts the
// simulator on the bus that asks for it.
std::string writeActivatingBus(const std::filesystem::path &directory)
{
    return zutest::writeActivatingBusConfig(
        directory, "exec " ZU_BUILD_DIR "/bin/zu-geoclue-sim --bus \"$DBUS_STARTER_ADDRESS\" "
                   "--position 48.1,11.6 --period 100");
}

// The process that owns the service now, asked from a connection of its own.
pid_t serviceProcess(const std::string &address)
{
    sd_bus *bus = nullptr;
    uint32_t pid = 0;
    if (zutest::openBusAt(address, &bus) >= 0) {
        sd_bus_message *reply = nullptr;
        if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "GetConnectionUnixProcessID", nullptr,
                               &reply, "s", "org.freedesktop.GeoClue2") >= 0)
            sd_bus_message_read(reply, "u", &pid);
        sd_bus_message_unref(reply);
    }
    sd_bus_flush_close_unref(bus);
    return static_cast<pid_t>(pid);
}

int appArgc = 1;
char appName[] = "faults_test";
char *appArgv[] = {appName, nullptr};

} // namespace

TEST(FaultsActivatedService, SourceStartsTheServiceAgainWhenItDies)
{
    char pattern[] = "/tmp/zu-test-activation-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path directory = pattern;
    zutest::PrivateBus bus(writeActivatingBus(directory));
    ASSERT_TRUE(bus.isRunning());
    bus.exportAsSystemBus();
    setenv("ZU_GEOCLUE_APP_DESKTOP_ID", "zu-faults-test", 1);
    ZCoreApplication app(appArgc, appArgv);
    int warnings = 0;
    const ZMessageHandler previous =
        zInstallMessageHandler([&](ZtMsgType level, const char *, const std::string &text) {
            warnings +=
                level == ZtWarningMsg && text.rfind("The location service left the bus", 0) == 0;
        });

    {
        ZGeoPositionInfoSourceGeoclue2 source(&app);
        long positions = 0;
        std::vector<ZGeoPositionInfoSource::Error> errors;
        ZObject context;
        ZObject::connect(&source, &ZGeoPositionInfoSource::positionUpdated, &context,
                         [&] { ++positions; });
        ZObject::connect(&source, &ZGeoPositionInfoSource::error, &context,
                         [&](ZGeoPositionInfoSource::Error code) { errors.push_back(code); });
        source.startUpdates(); // its CreateClient starts the service
        ASSERT_TRUE(waitUntil([&] { return positions > 0; }));
        const pid_t first = serviceProcess(bus.address());
        ASSERT_GT(first, 0);

        ::kill(first, SIGKILL);
        ASSERT_TRUE(waitUntil([&] { return warnings == 1; }));
        const long before = positions;
        ASSERT_TRUE(waitUntil([&] { return positions > before; }));
        const pid_t second = serviceProcess(bus.address());
        EXPECT_GT(second, 0);
        EXPECT_NE(second, first);
        EXPECT_TRUE(errors.empty()) << "a restart that recovered is no error";
        if (second > 0)
            ::kill(second, SIGKILL);
    }
    zInstallMessageHandler(previous);
    std::filesystem::remove_all(directory);
}
