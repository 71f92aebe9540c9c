// What zu-position says on the portal's road (ZU_GEOCLUE_PORTAL=1, a private
// session bus), from the source's report as the plug-in gives it there.
#include "ReportingSource.h"

#include <Advice.h>
#include <LogCapture.h>
#include <PortalAdvice.h>

#include <support/PrivateBus.h>

#include <zu/core/ZDebug.h>
#include <zu/core/ZLoggingCategory.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// The tests write the plug-in's records themselves through this category, under the plug-in's own
// name. The static is built at the first call and then shared by all tests in the process.
const ZLoggingCategory &plugin()
{
    static const ZLoggingCategory category("zu.positioning.geoclue2");
    return category;
}

class PortalAdviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The bus must run before its address is exported. A failed ASSERT here makes GoogleTest
        // skip the test's body.
        bus = std::make_unique<zutest::PrivateBus>();
        ASSERT_TRUE(bus->isRunning());
        setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
        // Both variables are written anew before each test, so the "0" that VerboseNamesTheRoad
        // leaves behind does not reach another test of this fixture.
        setenv("ZU_GEOCLUE_PORTAL", "1", 1);
    }
    std::unique_ptr<zutest::PrivateBus> bus;
};

} // namespace

TEST_F(PortalAdviceTest, FailuresOfThePortalsStagesHaveTheirKinds)
{
    struct Case
    {
        const char *call;
        const char *error;
        const char *record; // what the plug-in logs, shown under --verbose
        // A row with nullptr here needs no `says` either: the loop moves on before reading it.
        const char *kind;   // nullptr: no diagnosis
        bool mayPass;
        const char *says;
    };
    // The last row is the counter-example: a failure at "start" with a general D-Bus error must
    // give no diagnosis, although it is reported and logged like the others.
    const Case cases[] = {
        {"portal", "org.freedesktop.DBus.Error.ServiceUnknown",
         "The location portal is not on the session bus:", "no-portal", true, "no location portal"},
        {"portal", "org.freedesktop.DBus.Error.UnknownMethod",
         "The desktop portal offers no location portal:", "no-portal", true, "no location portal"},
        {"response", "zu.positioning.geoclue2.Portal.RefusedByUser",
         "The user refused the application access to the location", "refused-by-user", false,
         "the user refused"},
        {"response", "zu.positioning.geoclue2.Portal.EndedWithoutAnswer",
         "The location portal ended the request without an answer from the user", "no-answer", true,
         "without the user's answer"},
        {"start", "org.freedesktop.DBus.Error.Failed",
         "Unable to start the location portal session:", nullptr, false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.record);
        // Verbosity may change only whether the record is quoted; kind, mayPass and the wording
        // are expected to be the same in both passes.
        for (const bool verbose : {false, true}) {
            LogCapture log(verbose);
            ReportingSource source;
            // The log has to follow the source before fail() is called, so that it is attached
            // when the report is made.
            log.follow(&source);
            source.fail(c.call, c.error, c.record);
            zCCritical(plugin()) << c.record;
            Options options;
            options.verbose = verbose;
            const std::optional<Advice::Diagnosis> diagnosis = Advice::failureReason(options, log);
            if (!c.kind) {
                // The streamed part is evaluated only when the expectation fails, which means a
                // diagnosis exists, so an empty optional is never dereferenced.
                EXPECT_FALSE(diagnosis) << diagnosis->kind;
                continue;
            }
            ASSERT_TRUE(diagnosis);
            EXPECT_EQ(diagnosis->kind, c.kind);
            EXPECT_EQ(diagnosis->mayPass, c.mayPass);
            EXPECT_NE(diagnosis->reason.find(c.says), std::string::npos) << diagnosis->reason;
            // The opening bracket tells the quoted record from the reason's own words. Without
            // verbose, "[The user refused the application" must be absent; with it, present.
            EXPECT_EQ(diagnosis->reason.find(std::string("[") + c.record) != std::string::npos,
                      verbose)
                << diagnosis->reason;
        }
    }
}

// The refusal names the application id that flatpak permission-reset takes.
TEST_F(PortalAdviceTest, ARefusalNamesTheApplicationIdToReset)
{
    for (const char *id : {"org.example.WhereAmI", ""}) {
        SCOPED_TRACE(id);
        // An empty value still leaves the variable set, so the second pass checks that an empty id
        // is treated as unknown.
        setenv("FLATPAK_ID", id, 1);
        LogCapture log(false);
        ReportingSource source;
        log.follow(&source);
        source.fail("response", "zu.positioning.geoclue2.Portal.RefusedByUser",
                    "The user refused the application access to the location");
        const std::optional<Advice::Diagnosis> diagnosis = Advice::failureReason(Options{}, log);
        ASSERT_TRUE(diagnosis);
        EXPECT_EQ(diagnosis->kind, "refused-by-user");
        // For "org.example.WhereAmI" the reason must hold "flatpak permission-reset
        // org.example.WhereAmI"; for "" it must hold the general wording.
        const std::string says = *id ? std::string("flatpak permission-reset ") + id
                                     : "flatpak permission-reset with the application's id";
        EXPECT_NE(diagnosis->reason.find(says), std::string::npos) << diagnosis->reason;
    }
    // SetUp does not touch this variable, so it would otherwise stay set for later tests in the
    // process.
    unsetenv("FLATPAK_ID");
}

// The records are for people: one without the report behind it decides nothing.
TEST_F(PortalAdviceTest, ARecordAloneIsNoFailure)
{
    LogCapture log(false);
    ReportingSource source;
    log.follow(&source);
    zCCritical(plugin()) << "The user refused the application access to the location";
    EXPECT_FALSE(Advice::failureReason(Options{}, log));
}

TEST_F(PortalAdviceTest, ATimeoutSaysHowFarTheSessionCame)
{
    struct Case
    {
        const char *stage;
        const char *says;
    };
    const Case cases[] = {
        {"awaiting-client", "made no location session"},
        {"starting", "no answer from the dialog"},
        {"started", "the user allowed the location"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stage);
        LogCapture log(false);
        ReportingSource source;
        log.follow(&source);
        // No failure is reported here: the stage alone has to select the wording.
        source.set("clientStage", c.stage);
        Options options;
        options.timeoutMs = 5000;
        const std::string reason = Advice::timeoutReason(options, log, 1000);
        EXPECT_NE(reason.find(c.says), std::string::npos) << reason;
    }
}

TEST_F(PortalAdviceTest, VerboseNamesTheRoad)
{
    EXPECT_NE(PortalAdvice::roadLine().find("org.freedesktop.portal.Desktop"), std::string::npos);
    // Changed between two calls in one process, so roadLine() must read the variable each time and
    // not keep its first answer.
    setenv("ZU_GEOCLUE_PORTAL", "0", 1);
    EXPECT_NE(PortalAdvice::roadLine().find("org.freedesktop.GeoClue2"), std::string::npos);
}
