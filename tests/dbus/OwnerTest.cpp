// Tracking of the owner of a proxy's service name.
#include "BusFixture.h"
#include "TestInterface.h"
#include "ZDBusTestAccess.h"

#include <memory>
#include <vector>

using DBusOwnerTest = BusFixture;

TEST_F(DBusOwnerTest, OneOwnerQueryPerNameWhileProxiesUseIt)
{
    // The checks compare against this starting count, so queries made earlier on the shared
    // connection do not matter.
    const int before = ZDBusTestAccess::nameOwnerQueryCount(bus);
    auto first = std::make_unique<TestInterface>(serviceName, TestService::ObjectPath, bus);
    // A different path under the same name: the owner is tracked by name, so this proxy adds no
    // query.
    auto second = std::make_unique<TestInterface>(serviceName, "/other", bus);
    EXPECT_EQ(ZDBusTestAccess::nameOwnerQueryCount(bus), before + 1);
    EXPECT_TRUE(second->isValid());
    EXPECT_EQ(bus.nameOwner(serviceName), ZString(service.uniqueName()));

    // A unique name is its own owner: no query.
    TestInterface byUniqueName(ZString(service.uniqueName()), TestService::ObjectPath, bus);
    EXPECT_TRUE(byUniqueName.isValid());
    EXPECT_EQ(ZDBusTestAccess::nameOwnerQueryCount(bus), before + 1);

    first.reset();
    second.reset();
    EXPECT_TRUE(bus.nameOwner(serviceName).isEmpty()) << "still tracked without a proxy";
    TestInterface again(serviceName, TestService::ObjectPath, bus);
    // One query served the first two proxies together. Tracking ended with them, so this proxy had
    // to ask again, which makes two.
    EXPECT_EQ(ZDBusTestAccess::nameOwnerQueryCount(bus), before + 2);
}

TEST_F(DBusOwnerTest, SignalsFollowTheNameToItsNewOwner)
{
    TestService successor(""); // will take the name over
    ASSERT_TRUE(successor.isReady());
    TestInterface proxy(serviceName, TestService::ObjectPath, bus);
    std::vector<ZString> texts;
    ZObject::connect(&proxy, &TestInterface::Ping, &proxy,
                     [&](const ZString &text, const ZDBusObjectPath &) { texts.push_back(text); });
    // The reply to this blocking read shows that the bus has already handled the subscription sent
    // before it, so the Ping signals below cannot come too early.
    proxy.property("Count");

    ASSERT_TRUE(service.releaseName(serviceName.toStdString()));
    ASSERT_TRUE(successor.requestName(serviceName.toStdString()));
    // The old owner may emit only once this connection knows of the change; before that, its Ping
    // would still count as coming from the current owner.
    ASSERT_TRUE(runLoopUntil(
        [&] { return bus.nameOwner(serviceName) == ZString(successor.uniqueName()); }));

    ASSERT_TRUE(service.emitPing("old owner", "/o"));
    ASSERT_TRUE(service.run([](sd_bus *) {}));
    runLoopFor(200);
    ASSERT_TRUE(successor.emitPing("new owner", "/n"));
    ASSERT_TRUE(runLoopUntil([&] { return !texts.empty(); }));
    runLoopFor(100);
    // Comparing the whole list rules out both the old owner's text and a second delivery of the
    // new one.
    EXPECT_EQ(texts, std::vector<ZString>{ZString("new owner")});
}

TEST_F(DBusOwnerTest, ForgedOwnerChangeIsIgnored)
{
    TestService forger("");
    ASSERT_TRUE(forger.isReady());
    TestInterface proxy(serviceName, TestService::ObjectPath, bus);
    const std::string name = serviceName.toStdString();
    const std::string forgerName = forger.uniqueName();
    // Path, interface, member and arguments match what the bus daemon itself sends when a name
    // changes hands. Only the sender differs, since the daemon stamps each message with the unique
    // name of the connection it came from. If the signal were believed, the name would now appear
    // to belong to the forger.
    ASSERT_TRUE(forger.run([&](sd_bus *b) {
        sd_bus_emit_signal(b, "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                           "sss", name.c_str(), service.uniqueName().c_str(), forgerName.c_str());
    }));
    proxy.property("Count"); // a round trip; the forgery has been seen by then
    runLoopFor(100);
    EXPECT_EQ(bus.nameOwner(serviceName), ZString(service.uniqueName()));
}
