/*
 * Gives each test its own bus, simulator and application, and the tools to watch a source on them.
 * SetUp builds these in order of dependence and TearDown takes them down in reverse. The waiting
 * helpers run the event loop in short slices until a condition holds; the call helpers ask the
 * simulator for its log anew each time, while the log helpers search the records captured in this
 * process.
 */
#include "SourceFixture.h"

#include <zu/core/ZEventDispatcher.h>
#include <zu/dbus/ZDBusConnection.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

const std::vector<std::string> LocationReads = {"Get:Latitude",  "Get:Longitude", "Get:Altitude",
                                                "Get:Timestamp", "Get:Accuracy",  "Get:Speed",
                                                "Get:Heading"};

// The handlers hold the spy's address, and the connections are tied to the source. The spy must
// therefore stay where it was built, and no signal may arrive once it is gone.
SourceSpy::SourceSpy(ZGeoPositionInfoSourceGeoclue2 &source)
{
    auto *s = &source;
    ZObject::connect(s, &ZGeoPositionInfoSource::positionUpdated, s,
                     [this](const ZGeoPositionInfo &info) { positions.push_back(info); });
    ZObject::connect(s, &ZGeoPositionInfoSource::updateTimeout, s, [this] { ++timeouts; });
    ZObject::connect(s, &ZGeoPositionInfoSource::error, s,
                     [this, s](ZGeoPositionInfoSource::Error code) {
                         errors.push_back(code);
                         // Read inside the handler to show whether the source has set its error
                         // before it emits the signal. Entries match those of errors by index.
                         errorCodeSeenInHandler.push_back(s->currentError());
                     });
}

namespace {
// Static, so that they outlive each application object built from them.
int appArgc = 1;
char appName[] = "source_test";
char *appArgv[] = {appName, nullptr};
} // namespace

// A failed ASSERT returns from here at once and leaves the later members null; TearDown tests
// control for that reason.
void SourceTest::SetUp()
{
    bus = std::make_unique<zutest::PrivateBus>();
    ASSERT_TRUE(bus->isRunning());
    bus->exportAsSystemBus(); // before the first ZDBusConnection::systemBus()
    simulator = std::make_unique<zutest::SimulatorProcess>(bus->address());
    ASSERT_TRUE(simulator->start());
    control = std::make_unique<zutest::SimulatorControl>(bus->address());
    ASSERT_TRUE(control->isConnected());

    setenv("ZU_GEOCLUE_APP_DESKTOP_ID", "zu-source-test", 1);
    app = std::make_unique<ZCoreApplication>(appArgc, appArgv);
    ZLoggingCategory::setFilterRules("zu.positioning.geoclue2.debug=true");
    previousHandler = zInstallMessageHandler(
        [this](ZtMsgType level, const char *category, const std::string &text) {
            // A std::string must not be built from a null pointer, so a missing category is stored
            // as empty.
            logs.push_back({level, category ? category : "", text});
        });
}

void SourceTest::TearDown()
{
    // Restored first, because the installed handler writes to this fixture's logs.
    zInstallMessageHandler(previousHandler);
    if (HasFailure()) {
        for (const LogRecord &record : logs)
            std::fprintf(stderr, "log %d %s: %s\n", record.level, record.category.c_str(),
                         record.text.c_str());
        if (control) {
            for (const zutest::CallRecord &call : control->callLog())
                std::fprintf(stderr, "call %s %s %s\n", call.sender.c_str(), call.member.c_str(),
                             call.arguments.c_str());
        }
    }
    // The application goes while its bus is still running, and the bus goes last.
    app.reset();
    control.reset();
    simulator.reset();
    bus.reset();
}

// The condition is tested before the clock, so one that already holds succeeds even with a timeout
// of 0, and one met during the last slice still counts.
bool SourceTest::waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        // At most 20 ms at a time: a condition may depend on the simulator's log, whose changes
        // need not wake this loop. With 7 ms left the slice is 7.
        ZEventDispatcher::instance()->processEvents(
            static_cast<int>(std::min<long long>(left.count(), 20)));
    }
    return true;
}

void SourceTest::spin(int ms)
{
    waitUntil([] { return false; }, ms);
}

std::vector<zutest::CallRecord> SourceTest::ownCalls()
{
    // Filters by the unique bus name of the application's connection, which leaves out the calls
    // of other senders.
    return control->callLogFrom(ZDBusConnection::systemBus().baseService().toStdString());
}

std::vector<std::string> SourceTest::ownMembers()
{
    std::vector<std::string> members;
    for (const zutest::CallRecord &call : ownCalls())
        members.push_back(call.member);
    return members;
}

int SourceTest::countOf(const std::string &member)
{
    const std::vector<std::string> members = ownMembers();
    return static_cast<int>(std::count(members.begin(), members.end(), member));
}

// Succeeds on count calls or more, so a test that needs an exact number must also check countOf.
bool SourceTest::waitForCall(const std::string &member, int count, int timeoutMs)
{
    return waitUntil([&] { return countOf(member) >= count; }, timeoutMs);
}

std::vector<LogRecord> SourceTest::logRecords(ZtMsgType level) const
{
    std::vector<LogRecord> found;
    for (const LogRecord &record : logs) {
        if (record.level == level && record.category == "zu.positioning.geoclue2")
            found.push_back(record);
    }
    return found;
}

bool SourceTest::hasLog(ZtMsgType level, const std::string &text) const
{
    // The whole text must match; for a prefix, search the result of logRecords.
    return std::any_of(logs.begin(), logs.end(), [&](const LogRecord &record) {
        return record.level == level && record.text == text &&
               record.category == "zu.positioning.geoclue2";
    });
}

std::unique_ptr<ZGeoPositionInfoSourceGeoclue2> SourceTest::makeSource()
{
    return std::make_unique<ZGeoPositionInfoSourceGeoclue2>();
}
