/*
 * Builds the surroundings of each portal test and takes them down again. The private bus comes
 * first, since its address must be in the environment before anything looks for the session bus;
 * the application and the log handler follow. Portals and sources are made by the tests as they
 * need them, and the log queries search the records that the handler has gathered.
 */
#include "PortalTest.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

void PortalTest::SetUp()
{
    bus = std::make_unique<zutest::PrivateBus>();
    ASSERT_TRUE(bus->isRunning());
    // Before the framework's first ZDBusConnection::sessionBus().
    setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
    setenv("ZU_GEOCLUE_PORTAL", "1", 1);
    app = std::make_unique<ZCoreApplication>(m_argc, m_argv);
    ZLoggingCategory::setFilterRules("zu.positioning.geoclue2.debug=true");
    m_previousHandler = zInstallMessageHandler(
        [this](ZtMsgType level, const char *category, const std::string &text) {
            if (category && std::string_view(category) == "zu.positioning.geoclue2")
                m_logs.push_back({level, text});
        });
}

void PortalTest::TearDown()
{
    // The handler holds a pointer to this fixture, so it must be out of use before the fixture is
    // destroyed.
    zInstallMessageHandler(m_previousHandler);
    if (HasFailure()) {
        for (const Record &record : m_logs)
            std::fprintf(stderr, "source log: %d %s\n", int(record.level), record.text.c_str());
    }
    // The application ends while its bus still runs, and the double leaves the bus before that is
    // stopped.
    app.reset();
    portal.reset();
    bus.reset();
}

bool PortalTest::startPortal(PortalDouble::Answer answer)
{
    portal = std::make_unique<PortalDouble>(bus->address(), answer);
    return portal->isServing();
}

std::unique_ptr<ZGeoPositionInfoSourceGeoclue2> PortalTest::makeSource()
{
    return std::make_unique<ZGeoPositionInfoSourceGeoclue2>();
}

bool PortalTest::hasLogStartingWith(ZtMsgType level, const std::string &prefix) const
{
    // rfind() from position 0 can match at the very start alone, which makes it a test for a
    // prefix.
    for (const Record &record : m_logs)
        if (record.level == level && record.text.rfind(prefix, 0) == 0)
            return true;
    return false;
}

bool PortalTest::hasLogContaining(ZtMsgType level, const std::string &text) const
{
    for (const Record &record : m_logs)
        if (record.level == level && record.text.find(text) != std::string::npos)
            return true;
    return false;
}

PortalDouble::VarDict PortalTest::fix(double latitude)
{
    return {{"Latitude", PortalDouble::number(latitude)},
            {"Longitude", PortalDouble::number(13.4)},
            {"Accuracy", PortalDouble::number(25.0)},
            {"Timestamp", PortalDouble::stamp(1700000000, 0)}};
}
