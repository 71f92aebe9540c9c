/*
 * Gives each test a private bus, a simulator on it, a control connection and an application
 * object, built in that order and taken down in reverse. Tests then wait by polling: waitUntil()
 * runs the event loop in short slices, and the call helpers read the simulator's log again at each
 * check, filtered by the application's own bus name. A message handler collects the source's log
 * records in `logs` from the end of SetUp() until TearDown() or stopCapturingLogs() puts the
 * previous handler back.
 */
#include "FaultFixture.h"

#include <zu/core/ZEventDispatcher.h>
#include <zu/dbus/ZDBusConnection.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

// The handlers capture `this`, so the spy must stay at its address while connected. With
// `keepPositions` false just the count and the last position are held, and a flood does not make
// the spy itself grow.
SourceSpy::SourceSpy(ZGeoPositionInfoSourceGeoclue2 &source, bool keepPositions)
    : keep(keepPositions)
{
    auto *s = &source;
    ZObject::connect(s, &ZGeoPositionInfoSource::positionUpdated, &context,
                     [this](const ZGeoPositionInfo &info) {
                         ++positionCount;
                         lastPosition = info;
                         if (keep)
                             positions.push_back(info);
                     });
    ZObject::connect(s, &ZGeoPositionInfoSource::updateTimeout, &context, [this] { ++timeouts; });
    ZObject::connect(s, &ZGeoPositionInfoSource::error, &context,
                     [this](ZGeoPositionInfoSource::Error code) { errors.push_back(code); });
}

namespace {
// At namespace scope because the application object outlives SetUp(), where it is created. The
// name is a writable array since argv takes char *, and argv ends with a null pointer.
int appArgc = 1;
char appName[] = "faults_test";
char *appArgv[] = {appName, nullptr};
} // namespace

void FaultsTest::SetUp()
{
    bus = std::make_unique<zutest::PrivateBus>();
    ASSERT_TRUE(bus->isRunning());
    bus->exportAsSystemBus(); // before the first ZDBusConnection::systemBus()
    simulator = std::make_unique<zutest::SimulatorProcess>(bus->address());
    ASSERT_TRUE(simulator->start());
    control = std::make_unique<zutest::SimulatorControl>(bus->address());
    ASSERT_TRUE(control->isConnected());

    // The last argument, 1, replaces a value inherited from the environment.
    setenv("ZU_GEOCLUE_APP_DESKTOP_ID", "zu-faults-test", 1);
    app = std::make_unique<ZCoreApplication>(appArgc, appArgv);
    ZLoggingCategory::setFilterRules("zu.positioning.geoclue2.debug=true");
    capturing = true;
    previousHandler = zInstallMessageHandler(
        [this](ZtMsgType level, const char *category, const std::string &text) {
            // The category may be null, and string_view makes this a comparison of text, not of
            // pointers.
            if (category && std::string_view(category) == "zu.positioning.geoclue2")
                logs.push_back({level, text});
        });
}

void FaultsTest::TearDown()
{
    // False when SetUp() stopped at an ASSERT before installing the handler, or when a test has
    // already ended the capture. The handler captures `this`, so it must not outlive the fixture.
    if (capturing)
        zInstallMessageHandler(previousHandler);
    if (HasFailure()) {
        for (const LogRecord &record : logs)
            std::fprintf(stderr, "source log: %d %s\n", int(record.level), record.text.c_str());
    }
    // The application goes first, while the bus and the simulator its objects talk to are still
    // there.
    app.reset();
    control.reset();
    simulator.reset();
    bus.reset();
}

// Records taken so far stay in `logs`. Clearing the flag keeps TearDown() from restoring the
// handler again.
void FaultsTest::stopCapturingLogs()
{
    ZLoggingCategory::setFilterRules("");
    zInstallMessageHandler(previousHandler);
    capturing = false;
}

// `done` is tested before the time is, so a condition that already holds succeeds even with a
// timeout of 0, and one that comes true in the last slice still counts.
bool FaultsTest::waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        // Waits at most 20 ms at a time, so a change that wakes no event is noticed soon: with 50
        // ms left it waits up to 20, with 7 left up to 7.
        ZEventDispatcher::instance()->processEvents(
            static_cast<int>(std::min<long long>(left.count(), 20)));
    }
    return true;
}

void FaultsTest::spin(int ms)
{
    waitUntil([] { return false; }, ms);
}

bool FaultsTest::restartSimulator()
{
    // The assignment destroys the old process object before start() runs, so the two simulators
    // are not started side by side. The control connection is kept.
    simulator = std::make_unique<zutest::SimulatorProcess>(bus->address());
    return simulator->start();
}

std::string FaultsTest::ownName() const
{
    return ZDBusConnection::systemBus().baseService().toStdString();
}

std::vector<std::string> FaultsTest::ownMembers()
{
    std::vector<std::string> members;
    for (const zutest::CallRecord &call : control->callLogFrom(ownName()))
        members.push_back(call.member);
    return members;
}

int FaultsTest::countOf(const std::string &member)
{
    const std::vector<std::string> members = ownMembers();
    return static_cast<int>(std::count(members.begin(), members.end(), member));
}

// Counts from the start of the log, not from this call: to wait for a second Start, pass a count
// of 2.
bool FaultsTest::waitForCall(const std::string &member, int count, int timeoutMs)
{
    return waitUntil([&] { return countOf(member) >= count; }, timeoutMs);
}

bool FaultsTest::hasLog(ZtMsgType level, const std::string &text) const
{
    return std::any_of(logs.begin(), logs.end(), [&](const LogRecord &record) {
        // rfind() with position 0 can match only at the beginning, so this is a prefix test.
        return record.level == level && record.text.rfind(text, 0) == 0;
    });
}

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

long residentKiB()
{
    long pages = 0, resident = 0;
    FILE *statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return -1;
    const int read = std::fscanf(statm, "%ld %ld", &pages, &resident);
    std::fclose(statm);
    // The second field of statm counts pages: 2500 pages of 4096 bytes give 2500 * 4 = 10000 KiB.
    return read == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}
