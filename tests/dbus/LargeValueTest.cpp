// A peer that sends large values where small ones belong: a byte array of
// 8 MiB as a number property, as an object path property and under an extra
// key of a vardict signal. The binding must look at a value's signature
// before it decodes it and decode only within its bound, so the application
// neither dies of such a message nor grows by hundreds of times its size. The
// reading runs in a child process, under an address-space limit of 1 GiB where
// the build allows one (not under AddressSanitizer), and its peak resident
// size is measured.
#include "TestService.h"

#include <support/LoopWait.h>

#include <gtest/gtest.h>
#include <zu/dbus/ZDBusAbstractInterface.h>
#include <zu/dbus/ZDBusArgument.h>
#include <zu/dbus/ZDBusConnection.h>
#include <zu/dbus/ZDBusObjectPath.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <optional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define ZU_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZU_TEST_ASAN 1
#endif
#endif

namespace {

#ifdef ZU_TEST_ASAN
// AddressSanitizer reserves terabytes of address space and keeps up to
// 256 MiB of freed memory resident in its quarantine.
constexpr bool LimitAddressSpace = false;
constexpr long PeakBoundMiB = 256 + 256;
#else
constexpr bool LimitAddressSpace = true;
constexpr long PeakBoundMiB = 256;
#endif

constexpr const char *LargePath = "/io/zuframework/Test/Large";
constexpr const char *LargeInterfaceName = "io.zuframework.Test.Large";
constexpr std::size_t LargeSize = std::size_t{8} << 20;

// The proxy as an application declares it: numbers and paths where the
// peer sends byte arrays.
class LargeInterface : public ZDBusAbstractInterface
{
    Z_OBJECT
public:
    LargeInterface(const ZString &service, const ZDBusConnection &connection)
        : ZDBusAbstractInterface(service, LargePath, LargeInterfaceName, connection, nullptr)
    {}

    ZSignal<ZDBusObjectPath, ZDBusArgument> Updated;
};

} // namespace

const ZMetaObject &LargeInterface::staticMetaObject()
{
    const auto read = ZDBusAbstractInterface::propertyReader();
    static const ZMetaObject meta =
        ZMetaObjectBuilder("LargeInterface", &ZDBusAbstractInterface::staticMetaObject())
            .signal("Updated", &LargeInterface::Updated, {"ZDBusObjectPath", "ZDBusArgument"},
                    {"path", "values"})
            .property("Heading", "double", ZMetaProperty::Read, read)
            .property("Location", "ZDBusObjectPath", ZMetaProperty::Read, read)
            .build();
    return meta;
}

Z_OBJECT_IMPL(LargeInterface, ZDBusAbstractInterface)

namespace {

int appendLargeArray(sd_bus_message *message)
{
    const std::vector<uint8_t> bytes(LargeSize, 0x5a);
    return sd_bus_message_append_array(message, 'y', bytes.data(), bytes.size());
}

int getLarge(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *,
             sd_bus_error *)
{
    return appendLargeArray(reply);
}

// Updated("/", {"Latitude": 12.5, "Extra": <8 MiB of bytes>, "Heading": 90.0}),
// sent to the caller.
int emitUpdated(sd_bus_message *call, void *, sd_bus_error *)
{
    sd_bus *bus = sd_bus_message_get_bus(call);
    sd_bus_message *signal = nullptr;
    int r = sd_bus_message_new_signal(bus, &signal, LargePath, LargeInterfaceName, "Updated");
    if (r >= 0)
        r = sd_bus_message_set_destination(signal, sd_bus_message_get_sender(call));
    if (r >= 0)
        r = sd_bus_message_append(signal, "o", "/");
    if (r >= 0)
        r = sd_bus_message_open_container(signal, 'a', "{sv}");
    if (r >= 0)
        r = sd_bus_message_append(signal, "{sv}", "Latitude", "d", 12.5);
    if (r >= 0 && (r = sd_bus_message_open_container(signal, 'e', "sv")) >= 0 &&
        (r = sd_bus_message_append(signal, "s", "Extra")) >= 0 &&
        (r = sd_bus_message_open_container(signal, 'v', "ay")) >= 0 &&
        (r = appendLargeArray(signal)) >= 0 && (r = sd_bus_message_close_container(signal)) >= 0)
        r = sd_bus_message_close_container(signal);
    if (r >= 0)
        r = sd_bus_message_append(signal, "{sv}", "Heading", "d", 90.0);
    if (r >= 0)
        r = sd_bus_message_close_container(signal);
    if (r >= 0)
        r = sd_bus_send(bus, signal, nullptr);
    sd_bus_message_unref(signal);
    return r < 0 ? r : sd_bus_reply_method_return(call, "");
}

const sd_bus_vtable largeVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Emit", "", "", emitUpdated, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("Heading", "ay", getLarge, 0, 0),
    SD_BUS_PROPERTY("Location", "ay", getLarge, 0, 0),
    SD_BUS_VTABLE_END,
};

// The values of a received vardict by key; an invalid variant for a value
// that was not decoded.
std::map<ZString, ZVariant> entriesOf(const ZDBusArgument &dict)
{
    std::map<ZString, ZVariant> entries;
    dict.beginArray();
    while (!dict.atEnd() && !dict.hasError()) {
        ZString key;
        ZVariant value;
        dict.beginMapEntry();
        dict >> key;
        dict.readVariant(value);
        dict.endMapEntry();
        entries[key] = value;
    }
    dict.endArray();
    return entries;
}

// The child: reads everything the peer offers, 0 when each read gave what it
// should; what went wrong on stderr.
int readLargeValues(const ZString &service)
{
    alarm(30);
    if (LimitAddressSpace) {
        const rlimit limit{std::size_t{1} << 30, std::size_t{1} << 30};
        setrlimit(RLIMIT_AS, &limit);
    }
    const ZDBusConnection bus = ZDBusConnection::systemBus();
    LargeInterface proxy(service, bus);
    if (!proxy.isValid()) {
        std::fprintf(stderr, "no proxy: %s\n", proxy.lastError().message().c_str());
        return 2;
    }
    // Neither converts: no value, and no tree built to find that out.
    if (proxy.property("Heading").isValid() || proxy.property("Location").isValid())
        return 3;
    std::optional<ZDBusArgument> received;
    ZObject::connect(
        &proxy, &LargeInterface::Updated, &proxy,
        [&received](const ZDBusObjectPath &, const ZDBusArgument &values) { received = values; });
    proxy.property("Heading"); // a round trip: the daemon has the match by then
    proxy.asyncCallWithArgumentList("Emit", {});
    if (!runLoopUntil([&received] { return received.has_value(); }, 10000)) {
        std::fprintf(stderr, "no Updated signal\n");
        return 4;
    }
    // The small values arrive; the large one is left out as no value.
    const std::map<ZString, ZVariant> entries = entriesOf(*received);
    if (received->hasError() || entries.size() != 3 || entries.at("Latitude").toDouble() != 12.5 ||
        entries.at("Heading").toDouble() != 90.0 || entries.at("Extra").isValid()) {
        std::fprintf(stderr, "the vardict is not as sent\n");
        return 5;
    }
    return 0;
}

// Waits at most `seconds` for the child; its status, -1 when it had to be killed.
int waitForChild(pid_t child, int seconds, rusage &usage)
{
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        const pid_t done = wait4(child, &status, WNOHANG, &usage);
        if (done == child)
            return status;
        if (done < 0 && errno != EINTR)
            return -1;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            wait4(child, &status, 0, &usage);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST(LargeValueTest, LargeValuesOfTheWrongTypeCostNothingAndSpoilNothing)
{
    TestService service;
    ASSERT_TRUE(service.isReady());
    int added = -1;
    ASSERT_TRUE(service.run([&added](sd_bus *bus) {
        added = sd_bus_add_object_vtable(bus, nullptr, LargePath, LargeInterfaceName, largeVtable,
                                         nullptr);
    }));
    ASSERT_GE(added, 0);

    // Nothing of this process's bus connection goes with the child: it has none yet.
    const ZString serviceName(TestService::defaultName()); // named after this process
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(readLargeValues(serviceName));
    rusage usage{};
    const int status = waitForChild(child, 60, usage);
    ASSERT_TRUE(status >= 0 && WIFEXITED(status))
        << "the reading child died or hung (status " << status << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Each message is 8 MiB; decoded as trees they took about 900 MiB each
    // (and under the address-space limit died of bad_alloc).
    const long peakMiB = usage.ru_maxrss / 1024;
    std::printf("the reading child's peak resident size: %ld MiB\n", peakMiB);
    EXPECT_LT(peakMiB, PeakBoundMiB);
}

} // namespace
