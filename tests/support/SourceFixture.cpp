/*
 * Sets up a bus, simulator, control connection and application for each test, and answers
 * questions about what the source did. Calls are judged from outside: the simulator logs what
 * reaches it, and the control connection fetches that log, filtered by the application's unique
 * bus name. Log records come through a message handler that appends to a list in this process. The
 * waits run the event loop between checks, so the source keeps working while a test polls.
 */
#include "SourceFixture.h"

#include <support/LoopWait.h>

#include <zu/dbus/ZDBusConnection.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {
constexpr std::string_view sourceCategory = "zu.positioning.geoclue2";
}

SourceFixture::SourceFixture(const char *applicationName, const char *desktopId)
    : applicationName(applicationName), desktopId(desktopId)
{
    // Points into the member's buffer, not at the parameter, so the string must stay unchanged
    // while the application may use its arguments.
    appArgv[0] = this->applicationName.data();
}

void SourceFixture::SetUp()
{
    bus = std::make_unique<zutest::PrivateBus>();
    ASSERT_TRUE(bus->isRunning());
    bus->exportAsSystemBus(); // before the first ZDBusConnection::systemBus()
    simulator = std::make_unique<zutest::SimulatorProcess>(bus->address());
    ASSERT_TRUE(simulator->start());
    control = std::make_unique<zutest::SimulatorControl>(bus->address());
    ASSERT_TRUE(control->isConnected());

    setenv("ZU_GEOCLUE_APP_DESKTOP_ID", desktopId.c_str(), 1);
    app = std::make_unique<ZCoreApplication>(appArgc, appArgv);
    ZLoggingCategory::setFilterRules("zu.positioning.geoclue2.debug=true");
    // A failed ASSERT above leaves SetUp early and TearDown still runs; the flag tells it whether
    // there is a handler to put back.
    capturing = true;
    previousHandler = zInstallMessageHandler(
        [this](ZtMsgType level, const char *category, const std::string &text) {
            // The null check comes first because a string_view cannot be built from a null
            // pointer. Records of other categories are dropped.
            if (category && std::string_view(category) == sourceCategory)
                logs.push_back({level, text});
        });
}

void SourceFixture::TearDown()
{
    if (capturing)
        zInstallMessageHandler(previousHandler);
    // The call log can only be fetched while the simulator and the control connection exist, so
    // this precedes the resets.
    if (HasFailure())
        printWhatHappened();
    // Reverse order of SetUp, so that the bus outlives what is connected to it.
    app.reset();
    control.reset();
    simulator.reset();
    bus.reset();
}

void SourceFixture::printWhatHappened() const
{
    for (const LogRecord &record : logs)
        std::fprintf(stderr, "source log: %d %s\n", int(record.level), record.text.c_str());
    // Null when SetUp failed before creating it.
    if (!control)
        return;
    for (const zutest::CallRecord &call : control->callLog())
        std::fprintf(stderr, "call %s %s %s\n", call.sender.c_str(), call.member.c_str(),
                     call.arguments.c_str());
}

void SourceFixture::stopCapturingLogs()
{
    ZLoggingCategory::setFilterRules("");
    zInstallMessageHandler(previousHandler);
    // Keeps TearDown from restoring the handler a second time.
    capturing = false;
}

bool SourceFixture::waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    return runLoopUntil(done, timeoutMs);
}

void SourceFixture::spin(int ms)
{
    runLoopFor(ms);
}

bool SourceFixture::restartSimulator(std::vector<std::string> options)
{
    // The assignment destroys the old simulator, which ends and reaps its process, before start()
    // launches the new one, so the two do not compete for the service's bus name.
    simulator = std::make_unique<zutest::SimulatorProcess>(bus->address(), std::move(options));
    return simulator->start();
}

std::string SourceFixture::ownName() const
{
    return ZDBusConnection::systemBus().baseService().toStdString();
}

std::vector<zutest::CallRecord> SourceFixture::ownCalls()
{
    return control->callLogFrom(ownName());
}

std::vector<std::string> SourceFixture::ownMembers()
{
    std::vector<std::string> members;
    for (const zutest::CallRecord &call : ownCalls())
        members.push_back(call.member);
    return members;
}

int SourceFixture::countOf(const std::string &member)
{
    const std::vector<std::string> members = ownMembers();
    return static_cast<int>(std::count(members.begin(), members.end(), member));
}

bool SourceFixture::waitForCall(const std::string &member, int count, int timeoutMs)
{
    // The count covers the whole log, not just calls from here on: to await a second Start, pass
    // 2.
    return waitUntil([&] { return countOf(member) >= count; }, timeoutMs);
}

::testing::AssertionResult
SourceFixture::startAndWaitForFirstPosition(ZGeoPositionInfoSourceGeoclue2 &source,
                                            const SourceSpy &spy, double latitude, double longitude)
{
    source.startUpdates();
    // Publishing waits for this read, so that the position is not already there when the source
    // first looks.
    if (!waitForCall("Get:Location"))
        return ::testing::AssertionFailure() << "the source did not read the Client's Location";
    if (!control->publish(latitude, longitude))
        return ::testing::AssertionFailure() << "the simulator did not publish the position";
    // Needs a spy that has seen nothing yet: a count already at 1 would end the wait at once,
    // before the new position arrives.
    if (!waitUntil([&] { return spy.positionCount == 1; }))
        return ::testing::AssertionFailure()
               << "the first position did not arrive; positions: " << spy.positionCount;
    return ::testing::AssertionSuccess();
}

std::vector<LogRecord> SourceFixture::logRecords(ZtMsgType level) const
{
    std::vector<LogRecord> found;
    std::copy_if(logs.begin(), logs.end(), std::back_inserter(found),
                 [level](const LogRecord &record) { return record.level == level; });
    return found;
}

bool SourceFixture::hasLog(ZtMsgType level, const std::string &text) const
{
    return std::any_of(logs.begin(), logs.end(), [&](const LogRecord &record) {
        return record.level == level && record.text == text;
    });
}

bool SourceFixture::hasLogStartingWith(ZtMsgType level, const std::string &prefix) const
{
    return std::any_of(logs.begin(), logs.end(), [&](const LogRecord &record) {
        // Searching backwards from position 0 can match only at the start: "fix" is found in "fix
        // lost" but not in "no fix".
        return record.level == level && record.text.rfind(prefix, 0) == 0;
    });
}

std::unique_ptr<ZGeoPositionInfoSourceGeoclue2> SourceFixture::makeSource()
{
    return std::make_unique<ZGeoPositionInfoSourceGeoclue2>();
}

namespace {

int countClients(zutest::SimulatorControl &control, const std::string &owner, bool startedOnly)
{
    const auto clients = control.clients();
    // Keeps a failed query apart from an owner without clients, so a wait for 0 does not end on
    // it.
    if (!clients)
        return -1;
    // For an owner with three clients, two of them active, this gives 3, or 2 when startedOnly is
    // set.
    return static_cast<int>(std::count_if(clients->begin(), clients->end(), [&](const auto &c) {
        return c.owner == owner && (c.active || !startedOnly);
    }));
}

} // namespace

int SourceFixture::ownClients()
{
    return countClients(*control, ownName(), false);
}

int SourceFixture::ownStartedClients()
{
    return countClients(*control, ownName(), true);
}
