/*
 * Tests the logging categories, the rules that switch their levels, and the path of a message from
 * the zCDebug family of macros to the installed handler. Rules come from the program and from the
 * ZU_LOGGING_RULES variable, and both sets, like the handler, are shared by all categories. The
 * fixture therefore clears them around each test and installs a handler that collects messages for
 * comparison. Two tests put another handler in its place, one of them the default handler that
 * writes to stderr.
 */
#include <zu/core/ZDebug.h>
#include <zu/core/ZLoggingCategory.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Holds its own copy of the category name, so a record doesn't depend on the pointer that the
// handler was given.
struct Captured
{
    ZtMsgType type;
    std::string category;
    std::string message;
};

// Installs a handler that records messages, and restores the default one.
class Logging : public testing::Test
{
protected:
    void SetUp() override
    {
        unsetenv("ZU_LOGGING_RULES");
        // A changed variable is taken over by this call, so each setenv or unsetenv here is
        // followed by it.
        ZLoggingCategory::reloadEnvironmentRules();
        ZLoggingCategory::setFilterRules(ZString());
        zInstallMessageHandler(
            [this](ZtMsgType type, const char *category, const std::string &message) {
                messages.push_back({type, category, message});
            });
    }
    void TearDown() override
    {
        // The handler captures the fixture, so it has to be removed before the fixture is
        // destroyed.
        zInstallMessageHandler(nullptr);
        unsetenv("ZU_LOGGING_RULES");
        ZLoggingCategory::reloadEnvironmentRules();
        ZLoggingCategory::setFilterRules(ZString());
    }
    std::vector<Captured> messages;
};

// Bundles the four switches, so one comparison checks them all and a failure prints the whole set.
struct Levels
{
    bool debug, info, warning, critical;
    friend bool operator==(const Levels &, const Levels &) = default;
};

Levels levelsOf(const ZLoggingCategory &category)
{
    return {category.isDebugEnabled(), category.isInfoEnabled(), category.isWarningEnabled(),
            category.isCriticalEnabled()};
}

std::ostream &operator<<(std::ostream &out, const Levels &l)
{
    return out << "debug=" << l.debug << " info=" << l.info << " warning=" << l.warning
               << " critical=" << l.critical;
}

TEST_F(Logging, RulesDecideEnabledLevels)
{
    struct Case
    {
        const char *programRules;
        const char *environmentRules; // nullptr: unset
        Levels expected;
    };
    // Without rules only debug is off. Rules are separated by semicolons or newlines, a later
    // match overrides an earlier one, and lines that can't be parsed are skipped. A star counts at
    // the start or the end of the category name. Environment rules beat program rules: "*=false"
    // from the program turns off all four levels, and the variable's info rule then turns info
    // back on, which gives false, true, false, false.
    const Case cases[] = {
        {"", nullptr, {false, true, true, true}},
        {"zu.positioning.geoclue2.debug=true", nullptr, {true, true, true, true}},
        {"*.debug=true", nullptr, {true, true, true, true}},
        {"*=false", nullptr, {false, false, false, false}},
        {"zu.positioning.*=false", nullptr, {false, false, false, false}},
        {"*.geoclue2.warning=false", nullptr, {false, true, false, true}},
        {"zu.*.debug=true", nullptr, {true, true, true, true}},
        {"zu.*.geoclue2.debug=true", nullptr, {false, true, true, true}}, // middle: ignored
        {"zu.positioning.geoclue2=true", nullptr, {true, true, true, true}},
        {"other.debug=true", nullptr, {false, true, true, true}},
        {"zu.positioning.geoclue2.debug=true;zu.positioning.geoclue2.debug=false",
         nullptr,
         {false, true, true, true}},
        {" zu.positioning.geoclue2.debug = true \n bogus line\n*.info=maybe",
         nullptr,
         {true, true, true, true}},
        {"*.debug=true", "zu.positioning.geoclue2.debug=false", {false, true, true, true}},
        {"", "*.debug=true;*.critical=false", {true, true, true, false}},
        {"*=false", "zu.positioning.geoclue2.info=true\n", {false, true, false, false}},
    };
    // Created once, before the loop, so each change of rules has to reach a category that already
    // exists.
    ZLoggingCategory category("zu.positioning.geoclue2");
    for (const Case &c : cases) {
        if (c.environmentRules)
            setenv("ZU_LOGGING_RULES", c.environmentRules, 1);
        else
            unsetenv("ZU_LOGGING_RULES");
        ZLoggingCategory::reloadEnvironmentRules();
        // Set after the environment rules were loaded, yet those still win: precedence depends on
        // the source and not on the order of the calls.
        ZLoggingCategory::setFilterRules(ZString(c.programRules));
        EXPECT_EQ(levelsOf(category), c.expected)
            << "program: " << c.programRules
            << " environment: " << (c.environmentRules ? c.environmentRules : "(unset)");
    }
}

TEST_F(Logging, NewCategoriesGetCurrentRules)
{
    // The rule is there before its category, so it has to be remembered and applied when the
    // category is created.
    ZLoggingCategory::setFilterRules("zu.late.debug=true");
    ZLoggingCategory late("zu.late");
    EXPECT_TRUE(late.isDebugEnabled());
}

TEST_F(Logging, PartsAreJoinedAndStringsQuoted)
{
    ZLoggingCategory category("zu.test");
    // Debug is off by default, so without this rule the first message would never be built.
    ZLoggingCategory::setFilterRules("zu.test.debug=true");
    zCDebug(category) << "Position" << ZString(R"(a "b" \ c)") << 42 << 3u << -7LL << 0.1 << true
                      << 18446744073709551615ULL;
    zCWarning(category) << "Line" << ZString("one\ntwo\r\tthree\x01\x7F");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].type, ZtDebugMsg);
    EXPECT_EQ(messages[0].category, "zu.test");
    // Literals are written as they are, while a ZString is put in quotes with its quotes and
    // backslashes escaped. The last number is the largest unsigned 64-bit value, which would print
    // as -1 if it were taken as signed.
    EXPECT_EQ(messages[0].message,
              R"(Position "a \"b\" \\ c" 42 3 -7 0.1 true 18446744073709551615)");
    EXPECT_EQ(messages[1].type, ZtWarningMsg);
    EXPECT_EQ(messages[1].message, R"(Line "one\ntwo\r\tthree\x01\x7f")");
    // Escaped control characters keep a message on one line, so a logged string can't fake a
    // second entry.
    EXPECT_EQ(messages[1].message.find('\n'), std::string::npos);
}

// Points to a counter that goes up when the value is streamed, which reveals whether a disabled
// level still formats its arguments.
struct Expensive
{
    int *calls;
};

ZDebug &operator<<(ZDebug &debug, const Expensive &value)
{
    ++*value.calls;
    return debug.appendRaw("Expensive");
}

TEST_F(Logging, DisabledLevelBuildsNothing)
{
    ZLoggingCategory category("zu.quiet");
    int calls = 0;
    zCDebug(category) << "never" << Expensive{&calls};
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(messages.empty());
    // Info is on by default, so the same value is now formatted once; this shows that the counter
    // does work.
    zCInfo(category) << Expensive{&calls};
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, "Expensive");
    // Turns off one level of this category directly, without a filter rule.
    category.setEnabled(ZtCriticalMsg, false);
    zCCritical(category) << Expensive{&calls};
    EXPECT_EQ(calls, 1);
}

TEST_F(Logging, DefaultHandlerWritesOneLineToStderr)
{
    zInstallMessageHandler(nullptr);
    ZLoggingCategory category("zu.positioning.geoclue2");
    ZLoggingCategory::setFilterRules("zu.positioning.geoclue2.debug=true");

    char path[] = "/tmp/zu-stderr-XXXXXX";
    const int capture = mkstemp(path);
    ASSERT_GE(capture, 0);
    // The open descriptor keeps the file usable, and nothing is left on disk even if the test
    // stops early.
    unlink(path);
    // Output that is still buffered has to go to the real stderr before the descriptor is swapped.
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(capture, STDERR_FILENO);
    zCDebug(category) << "Starting updates";
    zCInfo(category) << "Info";
    zCWarning(category) << "Warn";
    zCCritical(category) << "Bad" << ZString("x\ny");
    // Restored before the checks, so a failed one can't leave stderr pointing at the capture.
    dup2(saved, STDERR_FILENO);
    close(saved);

    std::string written(4096, '\0');
    // Writing has moved the file position to the end, so this reads from offset 0 explicitly.
    const ssize_t n = pread(capture, written.data(), written.size(), 0);
    close(capture);
    ASSERT_GT(n, 0);
    written.resize(static_cast<std::size_t>(n));
    // Four messages make exactly four lines, since the newline inside the string arrives as a
    // backslash and an n.
    EXPECT_EQ(written, "[debug] zu.positioning.geoclue2: Starting updates\n"
                       "[info] zu.positioning.geoclue2: Info\n"
                       "[warning] zu.positioning.geoclue2: Warn\n"
                       "[critical] zu.positioning.geoclue2: Bad \"x\\ny\"\n");
}

TEST_F(Logging, InstallReturnsThePreviousHandler)
{
    int seen = 0;
    ZMessageHandler previous =
        zInstallMessageHandler([&seen](ZtMsgType, const char *, const std::string &) { ++seen; });
    ASSERT_TRUE(previous); // the fixture's handler
    ZLoggingCategory category("zu.swap");
    zCInfo(category) << "to the new one";
    EXPECT_EQ(seen, 1);
    // The new handler takes over completely; messages aren't passed on to the previous one.
    EXPECT_TRUE(messages.empty());
    // What was returned can be installed again as it is, and the fixture's list starts to fill
    // once more.
    zInstallMessageHandler(previous);
    zCInfo(category) << "back";
    EXPECT_EQ(messages.size(), 1u);
}

} // namespace
