// A call that sd-bus cannot even make (no memory for the message) fails at once
// and says so through the proxy's lastError, like every other failed call.
// The test executable's own sd_bus_message_new_method_call comes before
// libsystemd's in symbol lookup, so it can refuse one call on demand.
#include "BusFixture.h"
#include "TestInterface.h"

#include <dlfcn.h>

namespace {
bool s_refuseNextCall = false;
} // namespace

extern "C" int sd_bus_message_new_method_call(sd_bus *bus, sd_bus_message **message,
                                              const char *destination, const char *path,
                                              const char *interface, const char *member)
{
    using Real = int (*)(sd_bus *, sd_bus_message **, const char *, const char *, const char *,
                         const char *);
    static const auto real =
        reinterpret_cast<Real>(dlsym(RTLD_NEXT, "sd_bus_message_new_method_call"));
    if (s_refuseNextCall) {
        s_refuseNextCall = false;
        return -ENOMEM;
    }
    return real(bus, message, destination, path, interface, member);
}

using DBusCallFailureTest = BusFixture;

TEST_F(DBusCallFailureTest, ACallThatCannotBeMadeSetsLastError)
{
    TestInterface proxy(serviceName, TestService::ObjectPath, bus);
    ASSERT_TRUE(proxy.isValid()) << proxy.lastError().message().c_str();
    ASSERT_FALSE(proxy.lastError().isValid());

    s_refuseNextCall = true;
    const ZDBusPendingCall call = proxy.Echo("never sent");
    ASSERT_FALSE(s_refuseNextCall) << "the binding did not go through the refusing function";
    EXPECT_TRUE(call.isError());
    EXPECT_TRUE(proxy.lastError().isValid());
    EXPECT_EQ(proxy.lastError().name(), call.error().name());
}
