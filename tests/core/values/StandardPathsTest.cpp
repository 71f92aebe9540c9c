/*
 * Checks how storage locations are derived from HOME, TMPDIR and the XDG variables, and what is
 * used when these are unset or unusable. The environment is shared by the whole process and is not
 * restored, so each test first sets or clears the variables that its checks read. A new test must
 * do the same rather than rely on the order of tests.
 */
#include <zu/core/ZStandardPaths.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {

std::string location(ZStandardPaths::StandardLocation which)
{
    return ZStandardPaths::writableLocation(which).toStdString();
}

TEST(StandardPaths, GenericDataFollowsXdgThenHome)
{
    setenv("HOME", "/home/tester", 1);
    setenv("XDG_DATA_HOME", "/xdg/data/", 1);
    // The trailing slash of the variable is dropped.
    EXPECT_EQ(location(ZStandardPaths::GenericDataLocation), "/xdg/data");
    // Pins the enumerator's number, so that inserting a location before it fails here.
    EXPECT_EQ(static_cast<int>(ZStandardPaths::GenericDataLocation), 11);
    setenv("XDG_DATA_HOME", "relative/data", 1); // ignored, as XDG asks
    EXPECT_EQ(location(ZStandardPaths::GenericDataLocation), "/home/tester/.local/share");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(location(ZStandardPaths::GenericDataLocation), "/home/tester/.local/share");
    struct stat info = {};
    // Holds only on a machine without a /home/tester directory.
    EXPECT_NE(stat("/home/tester", &info), 0); // nothing is created
}

TEST(StandardPaths, OtherLocations)
{
    setenv("HOME", "/home/tester", 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CACHE_HOME");
    unsetenv("XDG_CONFIG_HOME");
    setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
    setenv("TMPDIR", "/var/tmp/", 1);
    EXPECT_EQ(location(ZStandardPaths::HomeLocation), "/home/tester");
    EXPECT_EQ(location(ZStandardPaths::TempLocation), "/var/tmp");
    EXPECT_EQ(location(ZStandardPaths::GenericCacheLocation), "/home/tester/.cache");
    EXPECT_EQ(location(ZStandardPaths::GenericConfigLocation), "/home/tester/.config");
    EXPECT_EQ(location(ZStandardPaths::RuntimeLocation), "/run/user/1000");
    unsetenv("TMPDIR");
    EXPECT_EQ(location(ZStandardPaths::TempLocation), "/tmp");

    std::string comm;
    // The application locations end in the process name, which the kernel reports here, cut to 15
    // characters. Reading it keeps the test independent of the test binary's name.
    std::getline(std::ifstream("/proc/self/comm"), comm);
    ASSERT_FALSE(comm.empty());
    // Only the configuration base is overridden, so data and cache must stay under HOME while
    // configuration moves to /xdg/config.
    setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
    EXPECT_EQ(location(ZStandardPaths::AppDataLocation), "/home/tester/.local/share/" + comm);
    EXPECT_EQ(location(ZStandardPaths::AppConfigLocation), "/xdg/config/" + comm);
    EXPECT_EQ(location(ZStandardPaths::CacheLocation), "/home/tester/.cache/" + comm);
}

TEST(StandardPaths, HomeFromPasswordDatabaseWhenUnset)
{
    unsetenv("HOME");
    unsetenv("XDG_DATA_HOME");
    const std::string home = location(ZStandardPaths::HomeLocation);
    // The directory belongs to whichever account runs the test, so only its form can be checked:
    // not empty and absolute.
    ASSERT_FALSE(home.empty());
    EXPECT_EQ(home.front(), '/');
    const std::string data = location(ZStandardPaths::GenericDataLocation);
    EXPECT_TRUE(data.starts_with(home) && data.ends_with("/.local/share")) << data;
}

} // namespace
