// What zu-position says on the portal's road, from the plug-in's records as a
// sandboxed run logs them (ZU_GEOCLUE_PORTAL=1, a private session bus).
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
        bus = std::make_unique<zutest::PrivateBus>();
        ASSERT_TRUE(bus->isRunning());
        setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
        setenv("ZU_GEOCLUE_PORTAL", "1", 1);
    }
    std::unique_ptr<zutest::PrivateBus> bus;
};

} // namespace

TEST_F(PortalAdviceTest, FailuresOfThePortalsStagesHaveTheirKinds)
{
    struct Case
    {
        const char *record;
        const char *kind;
        const char *says;
    };
    const Case cases[] = {
        {"The location portal is not on the session bus:", "no-portal", "no location portal"},
        {"The desktop portal offers no location portal:", "no-portal", "no location portal"},
        {"The user refused the application access to the location", "refused-by-user",
         "the user refused"},
        {"The location portal ended the request without an answer from the user", "no-answer",
         "without the user's answer"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.record);
        LogCapture log(false);
        zCCritical(plugin()) << c.record;
        const std::optional<Advice::Diagnosis> diagnosis = Advice::failureReason(Options{}, log);
        ASSERT_TRUE(diagnosis);
        EXPECT_EQ(diagnosis->kind, c.kind);
        EXPECT_NE(diagnosis->reason.find(c.says), std::string::npos) << diagnosis->reason;
    }
}

TEST_F(PortalAdviceTest, ATimeoutSaysHowFarTheSessionCame)
{
    struct Case
    {
        std::vector<const char *> records;
        const char *says;
    };
    const Case cases[] = {
        {{}, "made no location session"},
        {{"Location portal session is: \"/s\"", "Waiting for the user's answer to the location "
                                                "portal: \"/r\""},
         "no answer from the dialog"},
        {{"Location portal session is: \"/s\"", "Location portal session started"},
         "the user allowed the location"},
    };
    for (const Case &c : cases) {
        LogCapture log(false);
        for (const char *record : c.records)
            zCDebug(plugin()) << record;
        Options options;
        options.timeoutMs = 5000;
        const std::string reason = Advice::timeoutReason(options, log, 1000);
        EXPECT_NE(reason.find(c.says), std::string::npos) << reason;
    }
}

TEST_F(PortalAdviceTest, VerboseNamesTheRoad)
{
    EXPECT_NE(PortalAdvice::roadLine().find("org.freedesktop.portal.Desktop"), std::string::npos);
    setenv("ZU_GEOCLUE_PORTAL", "0", 1);
    EXPECT_NE(PortalAdvice::roadLine().find("org.freedesktop.GeoClue2"), std::string::npos);
}
