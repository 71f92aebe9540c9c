// The GeoClue2 proxies as the binding sees them. The binding finds a property
// by its declared name and converts to its declared type, and subscribes to the
// bus signal that bears a declared signal's name: a wrong entry in a proxy's
// table breaks a read or a subscription without a word, so each table is
// compared here with the interface it stands for.
#include "SourceTest.h"

#include <bus/OrgFreedesktopGeoClue2ClientInterface.h>
#include <bus/OrgFreedesktopGeoClue2LocationInterface.h>
#include <bus/OrgFreedesktopGeoClue2ManagerInterface.h>
#include <bus/Timestamp.h>
#include <bus/TypedProperty.h>

#include <zu/core/ZMetaObject.h>
#include <zu/dbus/ZDBusConnection.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// One member as a table gives it: "method", "signal" or "property"; the value
// types (a property's one type, or the arguments'), the argument names and the
// access ("call", "received", "read", "read/write").
struct Member
{
    std::string name;
    std::string kind;
    std::vector<std::string> types;
    std::vector<std::string> names;
    std::string access;

    friend bool operator==(const Member &, const Member &) = default;
};

std::ostream &operator<<(std::ostream &out, const Member &m)
{
    out << m.kind << ' ' << m.name << '(';
    for (std::size_t i = 0; i < m.types.size(); ++i)
        out << (i ? ", " : "") << m.types[i] << (i < m.names.size() ? " " + m.names[i] : "");
    return out << ") " << m.access;
}

template <class T> std::string typeName()
{
    return ZMetaTypeId<T>::name;
}

// The members a proxy class declares itself, not those of its bases.
std::vector<Member> declaredMembers(const ZMetaObject &meta)
{
    std::vector<Member> members;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const ZMetaMethod method = meta.method(i);
        Member m{method.name(),
                 method.kind() == ZMetaMethod::Signal ? "signal" : "method",
                 {},
                 {},
                 method.kind() == ZMetaMethod::Signal ? "received" : "call"};
        for (int p = 0; p < method.parameterCount(); ++p) {
            m.types.emplace_back(method.parameterType(p));
            m.names.emplace_back(method.parameterName(p));
        }
        members.push_back(m);
    }
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const ZMetaProperty property = meta.property(i);
        members.push_back({property.name(),
                           "property",
                           {property.typeName()},
                           {},
                           property.isWritable() ? "read/write" : "read"});
    }
    std::sort(members.begin(), members.end(),
              [](const Member &a, const Member &b) { return a.name < b.name; });
    return members;
}

Member property(const char *name, const std::string &type, const char *access = "read")
{
    return {name, "property", {type}, {}, access};
}

} // namespace

TEST(ProxyTables, ManagerDeclaresItsInterface)
{
    const std::vector<Member> expected = {
        {"AddAgent", "method", {typeName<ZString>()}, {"id"}, "call"},
        property("AvailableAccuracyLevel", typeName<uint32_t>()),
        // A client of its own per source (2.5 and later) and its return.
        {"CreateClient", "method", {}, {}, "call"},
        {"DeleteClient", "method", {typeName<ZDBusObjectPath>()}, {"client"}, "call"},
        {"GetClient", "method", {}, {}, "call"},
        property("InUse", typeName<bool>()),
    };
    EXPECT_EQ(declaredMembers(OrgFreedesktopGeoClue2ManagerInterface::staticMetaObject()),
              expected);
}

TEST(ProxyTables, ClientDeclaresItsInterface)
{
    const std::string path = typeName<ZDBusObjectPath>();
    const std::vector<Member> expected = {
        property("Active", typeName<bool>()),
        property("DesktopId", typeName<ZString>(), "read/write"),
        property("DistanceThreshold", typeName<uint32_t>(), "read/write"),
        property("Location", path),
        {"LocationUpdated", "signal", {path, path}, {"oldLocation", "newLocation"}, "received"},
        property("RequestedAccuracyLevel", typeName<uint32_t>(), "read/write"),
        {"Start", "method", {}, {}, "call"},
        {"Stop", "method", {}, {}, "call"},
        property("TimeThreshold", typeName<uint32_t>(), "read/write"),
    };
    EXPECT_EQ(declaredMembers(OrgFreedesktopGeoClue2ClientInterface::staticMetaObject()), expected);
}

TEST(ProxyTables, LocationDeclaresItsInterface)
{
    const std::string number = typeName<double>();
    const std::vector<Member> expected = {
        property("Accuracy", number),
        property("Altitude", number),
        property("Description", typeName<ZString>()),
        property("Heading", number),
        property("Latitude", number),
        property("Longitude", number),
        property("Speed", number),
        property("Timestamp", typeName<Timestamp>()),
    };
    EXPECT_EQ(declaredMembers(OrgFreedesktopGeoClue2LocationInterface::staticMetaObject()),
              expected);
}

class ProxyCallsTest : public SourceTest
{};

TEST_F(ProxyCallsTest, AddAgentSendsItsIdAsItsOneArgument)
{
    OrgFreedesktopGeoClue2ManagerInterface manager("org.freedesktop.GeoClue2",
                                                   "/org/freedesktop/GeoClue2/Manager",
                                                   ZDBusConnection::systemBus());
    ZDBusPendingReply<> reply = manager.AddAgent("geoclue-demo-agent");
    reply.waitForFinished();
    // The service declares AddAgent as (s): any other arguments are refused.
    EXPECT_FALSE(reply.isError()) << reply.error().name().toStdString();
    ASSERT_EQ(countOf("AddAgent"), 1);
    for (const zutest::CallRecord &call : ownCalls()) {
        if (call.member == "AddAgent") {
            EXPECT_EQ(call.arguments, "geoclue-demo-agent");
        }
    }
}

// What an application reading the declared-only properties gets: their
// values from a live service, and nothing (not a made-up zero) once the
// service is gone.
TEST_F(ProxyCallsTest, DeclaredOnlyPropertiesReadByTheirTypes)
{
    const ZDBusConnection bus = ZDBusConnection::systemBus();
    OrgFreedesktopGeoClue2ManagerInterface manager("org.freedesktop.GeoClue2",
                                                   "/org/freedesktop/GeoClue2/Manager", bus);
    ZDBusPendingReply<ZDBusObjectPath> created = manager.CreateClient();
    created.waitForFinished();
    ASSERT_FALSE(created.isError()) << created.error().name().toStdString();
    OrgFreedesktopGeoClue2ClientInterface client("org.freedesktop.GeoClue2", created.value().path(),
                                                 bus);

    EXPECT_EQ(readProperty<bool>(manager, "InUse"), false);
    EXPECT_EQ(readProperty<bool>(client, "Active"), false);
    EXPECT_EQ(readProperty<uint32_t>(client, "DistanceThreshold"), 0u);
    ASSERT_TRUE(client.setProperty("DistanceThreshold", ZVariant(uint32_t{250})));
    EXPECT_EQ(readProperty<uint32_t>(client, "DistanceThreshold"), 250u);

    ASSERT_TRUE(client.setProperty("DesktopId", ZVariant("zu-source-test")));
    ASSERT_TRUE(client.setProperty("RequestedAccuracyLevel", ZVariant(uint32_t{8})));
    ASSERT_TRUE(client.setProperty("DistanceThreshold", ZVariant(uint32_t{0})));
    ZDBusPendingReply<> started = client.Start();
    started.waitForFinished();
    ASSERT_FALSE(started.isError()) << started.error().message().toStdString();
    ASSERT_TRUE(waitUntil([&] { return readProperty<bool>(client, "Active") == true; }));
    ASSERT_TRUE(control->publish(52.5, 13.4));
    std::optional<ZDBusObjectPath> at;
    ASSERT_TRUE(waitUntil([&] {
        at = readProperty<ZDBusObjectPath>(client, "Location");
        return at && at->path() != "/";
    }));
    OrgFreedesktopGeoClue2LocationInterface location("org.freedesktop.GeoClue2", at->path(), bus);
    EXPECT_TRUE(readProperty<ZString>(location, "Description").has_value());
    EXPECT_EQ(readProperty<bool>(manager, "InUse"), true);

    simulator.reset(); // the service leaves the bus
    EXPECT_EQ(readProperty<bool>(manager, "InUse"), std::nullopt);
    EXPECT_EQ(readProperty<bool>(client, "Active"), std::nullopt);
    EXPECT_EQ(readProperty<uint32_t>(client, "DistanceThreshold"), std::nullopt);
    EXPECT_EQ(readProperty<ZString>(location, "Description"), std::nullopt);
}
