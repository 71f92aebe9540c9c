// The main of every test executable: each test process gets a fresh, empty data
// home (so no test reads or writes the user's files, and tests do not see each
// other's last-position file) and a watchdog, so that a hanging test fails.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

std::string makeTestHome()
{
    char pattern[] = "/tmp/zu-test-home-XXXXXX";
    const char *dir = mkdtemp(pattern);
    if (!dir)
        return {};
    std::string home = dir;
    std::filesystem::create_directories(home + "/data");
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    return home;
}

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    const std::string home = makeTestHome();
    const char *watchdog = std::getenv("ZU_TEST_WATCHDOG_SECONDS");
    alarm(watchdog ? static_cast<unsigned>(std::atoi(watchdog)) : 90U);
    const int status = RUN_ALL_TESTS();
    if (!home.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
    return status;
}
