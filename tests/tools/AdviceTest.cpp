// The reasons and kinds that zu-position draws from a source's report of its
// client, as the GeoClue2 source gives it through its properties (on the
// test's private bus, where no location service runs).
#include "ReportingSource.h"

#include <Advice.h>
#include <LogCapture.h>

#include <zu/core/ZDebug.h>
#include <zu/core/ZLoggingCategory.h>
#include <zu/core/ZObject.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Records streamed through this category carry the plug-in's name, so a test can play the
// plug-in's part in the log. The category is a function-local static, so the returned reference
// stays valid for the whole process.
const ZLoggingCategory &plugin()
{
    static const ZLoggingCategory category("zu.positioning.geoclue2");
    return category;
}

// Only `verbose` is set; every other option keeps its default.
Options geoclue2(bool verbose = false)
{
    Options options;
    options.verbose = verbose;
    return options;
}

} // namespace

// Each round reports an optional refusal and then a failure through the source's properties, and
// checks which of the two decides the kind. A failure that explains itself keeps its own kind and
// only gains the refused setting as a detail; one without an explanation takes its kind from the
// refusal.
TEST(AdviceTest, ARefusedSettingIsNamedWhereItExplainsTheFailure)
{
    struct Case
    {
        const char *name;
        const char *refused;                       // nullptr: none
        // The D-Bus error's name and its message, handed to `fail` as two separate values.
        std::pair<const char *, const char *> end; // the record that failed the run
        const char *kind;
        std::vector<std::string> parts;
    };
    // In the second row the start fails with UnknownObject and "gone", yet the expected text is
    // "AccessDenied: Not allowed by the agent". That text belongs to the refusal, which `refuse`
    // reports from the setting's name alone, so the reason has to draw on the refusal and not on
    // the call that failed last.
    const std::vector<Case> cases = {
        {"refused id after a refused DesktopId",
         "DesktopId",
         {"org.freedesktop.DBus.Error.AccessDenied", "not allowed"},
         "refused-id",
         {"refused the desktop id", "refused the client setting DesktopId",
          "Not allowed by the agent"}},
        {"otherwise unexplained failure",
         "RequestedAccuracyLevel",
         {"org.freedesktop.DBus.Error.UnknownObject", "gone"},
         "refused-setting",
         {"refused the client setting RequestedAccuracyLevel",
          "org.freedesktop.DBus.Error.AccessDenied: Not allowed by the agent"}},
        {"no refused setting",
         nullptr,
         {"org.freedesktop.DBus.Error.AccessDenied", "not allowed"},
         "refused-id",
         {"refused the desktop id"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log(false);
        ReportingSource source;
        log.follow(&source);
        if (c.refused)
            source.refuse(c.refused);
        // The refusal is already in the report when the failure arrives, so the diagnosis has both
        // to weigh.
        source.fail("start", c.end.first, c.end.second);
        const std::optional<Advice::Diagnosis> diagnosis = Advice::failureReason(geoclue2(), log);
        // Fatal, because the checks below dereference the optional.
        ASSERT_TRUE(diagnosis);
        EXPECT_EQ(diagnosis->kind, c.kind);
        EXPECT_FALSE(diagnosis->mayPass);
        for (const std::string &part : c.parts)
            EXPECT_NE(diagnosis->reason.find(part), std::string::npos)
                << part << " in " << diagnosis->reason;
        // The first and third rows fail with the same AccessDenied error. Without a refusal the
        // reason must not blame a client setting.
        if (!c.refused) {
            EXPECT_EQ(diagnosis->reason.find("client setting"), std::string::npos);
        }
    }
}

TEST(AdviceTest, ATimeoutNamesARefusedSetting)
{
    LogCapture log(false);
    ReportingSource source;
    log.follow(&source);
    // No failure is reported here: the client has started and simply no position came. The reason
    // therefore has to be built from the stage and the refusal alone.
    source.set("clientStage", "started");
    source.refuse("TimeThreshold");
    const std::string reason = Advice::timeoutReason(geoclue2(), log, 1000);
    EXPECT_NE(reason.find("client started"), std::string::npos) << reason;
    // The setting is followed by the refusal's error name and message in one pair of parentheses,
    // so the whole phrase is matched and not its parts.
    EXPECT_NE(reason.find("refused the client setting TimeThreshold (org.freedesktop.DBus.Error."
                          "AccessDenied: Not allowed by the agent)"),
              std::string::npos)
        << reason;
}

// The road is the source's to tell: an object without the report, or none at
// all, leaves it unknown, and a stage the program does not know is no stage.
TEST(AdviceTest, TheRoadIsReadFromTheSourcesReport)
{
    LogCapture log(false);
    EXPECT_EQ(log.road().stage(), ClientRoad::Stage::Unknown);
    {
        // A plain ZObject has none of the report's properties, and following it must read as
        // unknown and not as a failure. It is destroyed at the end of this block while the capture
        // lives on, so the next `follow` also has to cope with a previous object that is gone.
        ZObject silent;
        log.follow(&silent);
        EXPECT_EQ(log.road().stage(), ClientRoad::Stage::Unknown);
        EXPECT_FALSE(log.road().failure());
    }
    ReportingSource source;
    log.follow(&source);
    for (const auto &[name, stage] : std::vector<std::pair<const char *, ClientRoad::Stage>>{
             {"awaiting-client", ClientRoad::Stage::AwaitingClient},
             {"starting", ClientRoad::Stage::Starting},
             {"started", ClientRoad::Stage::Started},
             {"positioned", ClientRoad::Stage::Positioned},
             {"somewhere", ClientRoad::Stage::Unknown}}) {
        // The property changes without another `follow`, so `road()` must read the source anew on
        // each call. The unknown name comes last, right after "positioned": it must give Unknown
        // and not leave the earlier stage standing.
        source.set("clientStage", name);
        EXPECT_EQ(log.road().stage(), stage) << name;
    }
}

TEST(AdviceTest, KindsOfTheCausesThatUsersMeet)
{
    struct Case
    {
        const char *name;
        std::string record; // what the plug-in logs, shown under --verbose
        const char *error;
        const char *message;
        const char *kind;
        bool mayPass;
        std::vector<std::string> parts;
    };
    // The first row reads DBUS_SYSTEM_BUS_ADDRESS while the table is built, so the test needs that
    // variable in its environment. The rows also differ in `mayPass`: a missing service may still
    // turn up, while one that exited with status 1 is not expected to recover.
    const std::vector<Case> cases = {
        {"service not installed",
         "Unable to obtain the client patch: "
         "\"org.freedesktop.DBus.Error.ServiceUnknownThe name is not activatable\"",
         "org.freedesktop.DBus.Error.ServiceUnknown",
         "The name is not activatable",
         "no-service",
         true,
         // The bus that was asked, which the test run chose.
         {"not installed", "geoclue-2.0",
          std::string("not on the system bus at ") + std::getenv("DBUS_SYSTEM_BUS_ADDRESS"),
          "unset DBUS_SYSTEM_BUS_ADDRESS"}},
        {"service failed to start",
         "Unable to obtain the client patch: \"org.freedesktop.DBus.Error.Spawn.ChildExitedProcess "
         "org.freedesktop.GeoClue2 exited with status 1\"",
         "org.freedesktop.DBus.Error.Spawn.ChildExited",
         "Process org.freedesktop.GeoClue2 exited with status 1",
         "service-failed",
         false,
         {"failed to start", "Process org.freedesktop.GeoClue2 exited with status 1",
          "journalctl"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both settings must give the same kind, the same `mayPass` and the same parts; only the
        // bracketed raw record may differ.
        for (const bool verbose : {false, true}) {
            LogCapture log(verbose);
            ReportingSource source;
            log.follow(&source);
            source.fail("acquire", c.error, c.message);
            // The record already contains its own quotation marks, so it is streamed as a C
            // string. In it the error's name and message run together, as in "ServiceUnknownThe
            // name", while `fail` above gave them apart.
            zCWarning(plugin()) << c.record.c_str();
            const std::optional<Advice::Diagnosis> diagnosis =
                Advice::failureReason(geoclue2(verbose), log);
            ASSERT_TRUE(diagnosis);
            EXPECT_EQ(diagnosis->kind, c.kind);
            EXPECT_EQ(diagnosis->mayPass, c.mayPass);
            for (const std::string &part : c.parts)
                EXPECT_NE(diagnosis->reason.find(part), std::string::npos)
                    << part << " in " << diagnosis->reason;
            // Both sides are true when the words are absent and the kind is another one, and both
            // are false when the words appear for "no-service". So "not installed" must appear for
            // that kind and for no other.
            EXPECT_EQ(diagnosis->reason.find("not installed") == std::string::npos,
                      std::string(c.kind) != "no-service");
            // The raw error under --verbose, its name and message apart.
            EXPECT_EQ(diagnosis->reason.find("[Unable to obtain the client patch: "
                                             "\"org.freedesktop.DBus.Error."),
                      verbose ? diagnosis->reason.find('[') : std::string::npos)
                << diagnosis->reason;
        }
    }
}

// The failed call of an error without advice, from the report; the record
// (which may run the error's name and message together) only under --verbose.
TEST(AdviceTest, AReportedFailureKeepsTheErrorApart)
{
    for (const bool verbose : {false, true}) {
        SCOPED_TRACE(verbose);
        LogCapture log(verbose);
        ReportingSource source;
        log.follow(&source);
        EXPECT_FALSE(Advice::reportedFailure(geoclue2(verbose), log));
        // A failure whose error name is empty did not come from a bus call, so there is nothing to
        // report yet.
        source.fail("bus", "", "");
        EXPECT_FALSE(Advice::reportedFailure(geoclue2(verbose), log)) << "no bus error";
        // This second failure takes the place of the empty one: the report is expected to tell of
        // the latest.
        source.fail("acquire", "org.example.Error.Denied", "go away");
        // The name and message are joined without a space here, yet the verbose text below has
        // them as two quoted strings. The split can only come from the name and message that the
        // source reported separately.
        zCWarning(plugin()) << "Unable to obtain the client patch:"
                            << ZString("org.example.Error.Deniedgo away");
        const std::optional<std::string> said = Advice::reportedFailure(geoclue2(verbose), log);
        ASSERT_TRUE(said);
        const std::string apart =
            "the location service handed out no client: org.example.Error.Denied: go away";
        // Only the beginning is compared, since under `verbose` the bracketed record follows it.
        EXPECT_EQ(said->substr(0, apart.size()), apart);
        // The search result is compared with `verbose` itself, so the record must be there with it
        // and missing without it.
        EXPECT_EQ(said->find(" [Unable to obtain the client patch: \"org.example.Error.Denied\" "
                             "\"go away\"]") != std::string::npos,
                  verbose)
            << *said;
    }
}
