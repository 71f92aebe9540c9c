// Two sources of one process (a map view and a weather widget) share the
// process's bus connection, but each has a client of its own on the service:
// one ending its updates, or changing its settings, leaves the other alone.
#include "SourceTest.h"

#include <bus/TypedProperty.h>

TEST_F(SourceTest, EachSourceHasItsOwnClient)
{
    auto map = makeSource();
    auto weather = makeSource();
    SourceSpy mapSpy(*map);
    SourceSpy weatherSpy(*weather);
    map->setUpdateInterval(5000); // the weather widget takes every fix
    map->startUpdates();
    weather->startUpdates();
    ASSERT_TRUE(waitUntil([&] { return ownStartedClients() == 2; }));
    ASSERT_NE(Access::client(*map), nullptr);
    ASSERT_NE(Access::client(*weather), nullptr);
    EXPECT_NE(Access::client(*map)->path(), Access::client(*weather)->path());
    EXPECT_EQ(readProperty<uint32_t>(*Access::client(*map), "TimeThreshold"), 5u);
    EXPECT_EQ(readProperty<uint32_t>(*Access::client(*weather), "TimeThreshold"), 0u);

    map->endUpdates();
    ASSERT_TRUE(waitUntil([&] { return ownClients() == 1; }));
    EXPECT_EQ(ownStartedClients(), 1);
    const std::size_t before = weatherSpy.positions.size();
    for (int n = 1; n <= 3; ++n) {
        ASSERT_TRUE(control->publish(10.0 + n, 20.0));
        ASSERT_TRUE(waitUntil([&] { return weatherSpy.positions.size() == before + n; }));
    }
    EXPECT_EQ(mapSpy.positions.size(), 0u);

    weather.reset();
    ASSERT_TRUE(waitUntil([&] { return ownClients() == 0; }));
}

// A service before 2.5 knows no CreateClient: the source takes the
// connection's shared client, and never deletes it (another source of the
// process may be using it).
TEST_F(SourceTest, WithoutCreateClientTheSharedClientIsTaken)
{
    ASSERT_TRUE(control->failNext("CreateClient", "org.freedesktop.DBus.Error.UnknownMethod",
                                  "No such method"));
    auto source = makeSource();
    SourceSpy spy(*source);
    ASSERT_TRUE(startAndWaitForFirstPosition(*source, spy, 1.0, 2.0));
    EXPECT_TRUE(spy.errors.empty());
    EXPECT_TRUE(hasLogStartingWith(ZtDebugMsg, "The location service has no CreateClient"));
    source->endUpdates();
    ASSERT_TRUE(waitForCall("Stop"));
    source.reset();
    spin(200);
    const std::vector<std::string> members = ownMembers();
    EXPECT_EQ(members.front(), "CreateClient");
    EXPECT_EQ(members.at(1), "GetClient");
    EXPECT_EQ(countOf("DeleteClient"), 0);
}

// Before 2.5 the sources of a process share the connection's one client: a
// source that ends its updates must not stop it for another that still
// follows; the last one stops it.
TEST_F(SourceTest, WithoutCreateClientTheLastSourceStopsTheSharedClient)
{
    for (int source = 0; source < 2; ++source)
        ASSERT_TRUE(control->failNext("CreateClient", "org.freedesktop.DBus.Error.UnknownMethod",
                                      "No such method"));
    auto map = makeSource();
    auto weather = makeSource();
    SourceSpy mapSpy(*map);
    SourceSpy weatherSpy(*weather);
    ASSERT_TRUE(startAndWaitForFirstPosition(*map, mapSpy, 1.0, 2.0));
    weather->startUpdates();
    ASSERT_TRUE(waitUntil([&] { return !weatherSpy.positions.empty(); }));
    EXPECT_EQ(countOf("GetClient"), 2);

    map->endUpdates();
    ASSERT_TRUE(control->publish(3.0, 4.0));
    ASSERT_TRUE(
        waitUntil([&] { return weatherSpy.positions.back().coordinate().latitude() == 3.0; }));
    EXPECT_EQ(countOf("Stop"), 0);

    weather->endUpdates();
    ASSERT_TRUE(waitForCall("Stop"));
    EXPECT_EQ(countOf("DeleteClient"), 0);
}
