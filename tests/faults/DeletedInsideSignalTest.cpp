// An application deletes the source from inside one of its own signals, each
// raised from a different place of the source (a bus signal, a reply, the
// request timer, the call itself). Nothing of the source runs afterwards:
// under AddressSanitizer a use after free fails the test, and in any build no
// log record follows and the client is given back to the service.
#include "FaultsTest.h"

#include <zu/core/ZCoreApplication.h>
#include <zu/core/ZPointer.h>

#include <functional>

namespace {

// Picks the one signal the test body connects its deleting handler to, so each case observes that
// signal alone.
enum class Signal
{
    Position,
    Timeout,
    Error
};

// One row of the test table. The test body connects the deleting handler before it calls drive, so
// a signal raised while drive is still running is caught too.
struct InsideCase
{
    // Becomes the suffix of the GoogleTest test name, so it must be unique in the table and may
    // hold no spaces or punctuation.
    const char *name;
    Signal signal;
    // Arms the simulator and drives the source until the signal comes.
    std::function<void(SourceFixture &, zutest::SimulatorControl &, ZGeoPositionInfoSource &)>
        drive;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const InsideCase &c, std::ostream *out)
{
    *out << c.name;
}

// Arms a single refusal, so it has to run before the call that makes the source use `member`.
// ASSERT_TRUE returns from this helper only; the drive that called it goes on.
void fail(zutest::SimulatorControl &control, const char *member)
{
    ASSERT_TRUE(control.failNext(member, "org.freedesktop.DBus.Error.AccessDenied", "Refused"));
}

const InsideCase insideCases[] = {
    {"PositionOfASingleUpdate", Signal::Position,
     [](SourceFixture &, zutest::SimulatorControl &control, ZGeoPositionInfoSource &source) {
         ASSERT_TRUE(control.publish(1.0, 2.0));
         source.requestSingleUpdate(5000);
     }},
    {"PositionOfContinuousUpdates", Signal::Position,
     [](SourceFixture &, zutest::SimulatorControl &control, ZGeoPositionInfoSource &source) {
         source.startUpdates();
         ASSERT_TRUE(control.publish(1.0, 2.0));
     }},
    {"TimeoutOfTheRequestTimer", Signal::Timeout,
     [](SourceFixture &, zutest::SimulatorControl &, ZGeoPositionInfoSource &source) {
         // Nothing is published in this case, so the request can end only by its timeout, after
         // control has gone back to the event loop.
         source.requestSingleUpdate(1000); // the service has no fix
     }},
    {"TimeoutInsideTheCall", Signal::Timeout,
     [](SourceFixture &, zutest::SimulatorControl &, ZGeoPositionInfoSource &source) {
         // The signal may come before requestSingleUpdate returns. The handler then deletes the
         // object whose method is still on the stack, so nothing may use `source` after this line.
         source.requestSingleUpdate(500);
     }},
    {"ErrorOfTheCreateClientReply", Signal::Error,
     [](SourceFixture &, zutest::SimulatorControl &control, ZGeoPositionInfoSource &source) {
         fail(control, "CreateClient");
         source.startUpdates();
     }},
    {"ErrorOfTheStartReply", Signal::Error,
     [](SourceFixture &, zutest::SimulatorControl &control, ZGeoPositionInfoSource &source) {
         fail(control, "Start");
         source.startUpdates();
     }},
    {"ErrorOfTheStopReply", Signal::Error,
     [](SourceFixture &, zutest::SimulatorControl &control, ZGeoPositionInfoSource &source) {
         // The published fix answers the single request, which lets the source go on to Stop and
         // meet the refusal. The position itself deletes nothing, because an Error case connects
         // only the error signal.
         fail(control, "Stop");
         ASSERT_TRUE(control.publish(1.0, 2.0));
         source.requestSingleUpdate(5000);
     }},
    {"ErrorOfTheMissingDesktopId", Signal::Error,
     [](SourceFixture &, zutest::SimulatorControl &, ZGeoPositionInfoSource &source) {
         unsetenv("ZU_GEOCLUE_APP_DESKTOP_ID");
         ZCoreApplication::setApplicationName("");
         source.startUpdates();
     }},
    {"ErrorOfASynchronousRead", Signal::Error,
     [](SourceFixture &, zutest::SimulatorControl &control, ZGeoPositionInfoSource &source) {
         // Property reads are named with the prefix "Get:". The result of supportedMethods() is
         // dropped, since only the error raised during the read matters.
         fail(control, "Get:AvailableAccuracyLevel");
         source.supportedMethods();
     }},
};

class FaultsDeletedInside : public FaultsTest, public ::testing::WithParamInterface<InsideCase>
{};

} // namespace

TEST_P(FaultsDeletedInside, NothingOfTheSourceRunsAfterwards)
{
    const InsideCase &c = GetParam();
    // The guarded pointer turns null when the source is destroyed, which is how the test learns of
    // the deletion.
    ZPointer<ZGeoPositionInfoSource> source = new ZGeoPositionInfoSourceGeoclue2(app.get());
    int emissions = 0;
    std::size_t logsAtEnd = 0;
    // The log is counted before the delete, so a record written by the destructor itself would
    // also make the test fail.
    const auto deleteSource = [&] {
        ++emissions;
        logsAtEnd = logCount();
        delete source.data();
    };
    // Declared after the locals the handlers capture, so it is destroyed first and its connections
    // end while those locals still exist.
    ZObject context;
    switch (c.signal) {
    case Signal::Position:
        ZObject::connect(source.data(), &ZGeoPositionInfoSource::positionUpdated, &context,
                         [&](const ZGeoPositionInfo &) { deleteSource(); });
        break;
    case Signal::Timeout:
        ZObject::connect(source.data(), &ZGeoPositionInfoSource::updateTimeout, &context,
                         deleteSource);
        break;
    case Signal::Error:
        ZObject::connect(source.data(), &ZGeoPositionInfoSource::error, &context,
                         [&](ZGeoPositionInfoSource::Error) { deleteSource(); });
        break;
    }

    c.drive(*this, *control, *source);
    ASSERT_TRUE(waitUntil([&] { return source.isNull(); }));
    // Gives late replies and timers half a second to reach a handler of the deleted source.
    spin(500);
    // A second emission would find a null pointer, and deleting null does nothing, so only this
    // counter would show it.
    EXPECT_EQ(emissions, 1);
    EXPECT_EQ(logCount(), logsAtEnd) << "the source ran after its end: " << logs.back().text;
    // The client is given back through the bus, so the service may learn of it a little later;
    // hence a wait and not a plain check.
    ASSERT_TRUE(waitUntil([&] { return ownClients() == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Signals, FaultsDeletedInside, ::testing::ValuesIn(insideCases),
                         [](const auto &testInfo) { return std::string(testInfo.param.name); });
