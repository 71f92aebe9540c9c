// The reasons and kinds that zu-position draws from the plug-in's records, as
// a run would log them (on the test's private bus, where no location service
// runs).
#include <Advice.h>
#include <LogCapture.h>

#include <zu/core/ZDebug.h>
#include <zu/core/ZLoggingCategory.h>

#include <gtest/gtest.h>

namespace {

const ZLoggingCategory &plugin()
{
    static const ZLoggingCategory category("zu.positioning.geoclue2");
    return category;
}

void refuse(const char *property)
{
    zCWarning(plugin()) << "Unable to set the client property:" << ZString(property)
                        << ZString("org.freedesktop.DBus.Error.AccessDenied")
                        << ZString("Not allowed by the agent");
}

void failedStart(const char *name, const char *message)
{
    zCCritical(plugin()) << "Unable to start the client:" << ZString(name) << ZString(message);
}

Options geoclue2(bool verbose = false)
{
    Options options;
    options.verbose = verbose;
    return options;
}

} // namespace

TEST(AdviceTest, ARefusedSettingIsNamedWhereItExplainsTheFailure)
{
    struct Case
    {
        const char *name;
        const char *refused;                       // nullptr: none
        std::pair<const char *, const char *> end; // the record that failed the run
        const char *kind;
        std::vector<std::string> parts;
    };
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
        if (c.refused)
            refuse(c.refused);
        failedStart(c.end.first, c.end.second);
        const std::optional<Advice::Diagnosis> diagnosis = Advice::failureReason(geoclue2(), log);
        ASSERT_TRUE(diagnosis);
        EXPECT_EQ(diagnosis->kind, c.kind);
        EXPECT_FALSE(diagnosis->mayPass);
        for (const std::string &part : c.parts)
            EXPECT_NE(diagnosis->reason.find(part), std::string::npos)
                << part << " in " << diagnosis->reason;
        if (!c.refused) {
            EXPECT_EQ(diagnosis->reason.find("client setting"), std::string::npos);
        }
    }
}

TEST(AdviceTest, ATimeoutNamesARefusedSetting)
{
    LogCapture log(false);
    refuse("TimeThreshold");
    refuse("DesktopId"); // the first one is named
    const std::string reason = Advice::timeoutReason(geoclue2(), log, 1000);
    EXPECT_NE(reason.find("refused the client setting TimeThreshold"), std::string::npos) << reason;
    // A refused setting is no call failure: it does not stand for the last problem.
    EXPECT_TRUE(log.lastProblem().empty());
}

TEST(AdviceTest, KindsOfTheCausesThatUsersMeet)
{
    struct Case
    {
        const char *name;
        std::string record;
        const char *kind;
        bool mayPass;
        std::vector<std::string> parts;
    };
    const std::vector<Case> cases = {
        {"service not installed",
         "Unable to obtain the client patch: "
         "\"org.freedesktop.DBus.Error.ServiceUnknownThe name is not activatable\"",
         "no-service",
         true,
         {"not installed", "geoclue-2.0"}},
        {"service failed to start",
         "Unable to obtain the client patch: \"org.freedesktop.DBus.Error.Spawn.ChildExitedProcess "
         "org.freedesktop.GeoClue2 exited with status 1\"",
         "service-failed",
         false,
         {"failed to start", "Process org.freedesktop.GeoClue2 exited with status 1",
          "journalctl"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool verbose : {false, true}) {
            LogCapture log(verbose);
            zCWarning(plugin()) << c.record.c_str();
            const std::optional<Advice::Diagnosis> diagnosis =
                Advice::failureReason(geoclue2(verbose), log);
            ASSERT_TRUE(diagnosis);
            EXPECT_EQ(diagnosis->kind, c.kind);
            EXPECT_EQ(diagnosis->mayPass, c.mayPass);
            for (const std::string &part : c.parts)
                EXPECT_NE(diagnosis->reason.find(part), std::string::npos)
                    << part << " in " << diagnosis->reason;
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
