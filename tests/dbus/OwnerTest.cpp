// Tracking of the owner of a proxy's service name.
#include "BusFixture.h"
#include "TestInterface.h"
#include "ZDBusTestAccess.h"

#include <memory>
#include <poll.h>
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

// A proxy is made without waiting for the bus to say who owns its service;
// the answer is taken when it is asked for. What the proxy then says is what
// it would have said had it waited: ServiceUnknown for a name without owner,
// unless a failure has replaced it since.
TEST_F(DBusOwnerTest, OwnerAnswerIsTakenWhenAskedFor)
{
    struct Row
    {
        const char *what;
        bool owned;
        bool failureFirst; // a call that cannot be sent, before lastError() is read
        const char *lastError;
    };
    const Row rows[] = {
        {"owned", true, false, ""},
        {"no owner", false, false, "org.freedesktop.DBus.Error.ServiceUnknown"},
        {"no owner, a failure since", false, true, "org.freedesktop.DBus.Error.InvalidArgs"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const ZString name = row.owned ? serviceName : ZString("org.zu.test.Nobody");
        TestInterface proxy(name, TestService::ObjectPath, bus);
        EXPECT_TRUE(ZDBusTestAccess::isOwnerPending(bus, name)) << "made without a round trip";
        if (row.failureFirst)
            proxy.asyncCallWithArgumentList("not a member", {});
        EXPECT_EQ(proxy.lastError().name(), ZString(row.lastError));
        EXPECT_EQ(proxy.isValid(), row.owned);
        EXPECT_FALSE(ZDBusTestAccess::isOwnerPending(bus, name));
        // Made with the answer known, a proxy says the same at once.
        TestInterface later(name, "/later", bus);
        EXPECT_EQ(later.lastError().name(),
                  ZString(row.owned ? "" : "org.freedesktop.DBus.Error.ServiceUnknown"));
    }
}

// A signal that comes before the answer cannot be checked against the owner
// and is dropped, even from the owner; one after it is delivered.
TEST_F(DBusOwnerTest, SignalBeforeTheOwnerIsKnownIsNotHandedOn)
{
    const std::string self = bus.baseService().toStdString();
    ASSERT_TRUE(service.emitPing("before the answer", "/b", self));
    // In our socket before the proxy asks for the owner: nothing reads it yet.
    pollfd readable{sd_bus_get_fd(ZDBusTestAccess::bus(bus)), POLLIN, 0};
    ASSERT_EQ(poll(&readable, 1, 5000), 1);

    TestInterface proxy(serviceName, TestService::ObjectPath, bus);
    std::vector<ZString> texts;
    ZObject::connect(&proxy, &TestInterface::Ping, &proxy,
                     [&](const ZString &text, const ZDBusObjectPath &) { texts.push_back(text); });
    ASSERT_TRUE(ZDBusTestAccess::isOwnerPending(bus, serviceName));
    EXPECT_EQ(bus.nameOwner(serviceName), ZString(service.uniqueName()));
    ASSERT_TRUE(service.emitPing("after the answer", "/a", self));
    ASSERT_TRUE(runLoopUntil([&] { return !texts.empty(); }));
    runLoopFor(100);
    EXPECT_EQ(texts, std::vector<ZString>{ZString("after the answer")});
}
