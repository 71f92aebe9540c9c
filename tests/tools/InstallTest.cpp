// The installed layout: zu-position from a fresh prefix finds the framework
// root (its lib/ and plugins/position/) by its run paths alone.
#include "ProgramFixture.h"

#include <filesystem>

namespace {

// Owns a new directory under /tmp and removes it with everything in it, also when a failed ASSERT
// leaves the test early. An empty path means that the directory could not be made.
struct TemporaryPrefix
{
    TemporaryPrefix()
    {
        // A writable array, since mkdtemp replaces the six X in place.
        char pattern[] = "/tmp/zu-install-XXXXXX";
        if (const char *made = mkdtemp(pattern))
            path = made;
    }
    ~TemporaryPrefix()
    {
        // With an error code remove_all reports failure without throwing, which a destructor must
        // not do.
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

} // namespace

TEST_F(ProgramTest, InstalledProgramRunsWithoutALibraryPath)
{
    TemporaryPrefix prefix;
    ASSERT_FALSE(prefix.path.empty());
    const zutest::ProgramResult install = zutest::runProgram(
        ZU_CMAKE_COMMAND, {"--install", ZU_BUILD_DIR, "--prefix", prefix.path}, {}, 120000);
    ASSERT_EQ(install.exitStatus, 0) << install.out << install.err;
    for (const char *file :
         {ZU_INSTALL_BINDIR "/zu-position", ZU_INSTALL_FRAMEWORK_LIBDIR "/libzucore.so.5",
          ZU_INSTALL_FRAMEWORK_LIBDIR "/libzudbus.so.5",
          ZU_INSTALL_FRAMEWORK_LIBDIR "/libzupositioning.so.5",
          ZU_INSTALL_PLUGINDIR "/libzuposition_geoclue2.so"})
        EXPECT_TRUE(std::filesystem::exists(prefix.path + "/" + file)) << file;

    startSimulator({"--position", "52.52,13.405,34,5"});
    std::map<std::string, std::string> env = environment();
    // Empty values replace whatever environment() supplies for both variables, so that only the
    // run paths can lead to the libraries and the plug-in.
    env["LD_LIBRARY_PATH"] = "";
    env["ZU_PLUGIN_PATH"] = "";
    const std::string program = prefix.path + "/" ZU_INSTALL_BINDIR "/zu-position";
    const zutest::ProgramResult list = zutest::runProgram(program, {"--list"}, env);
    ASSERT_EQ(list.exitStatus, 0) << list.err;
    const std::string listed = list.out.substr(0, list.out.find('\n'));
    const std::string prefixText = "geoclue2 priority 1000 ";
    // rfind from position 0 is a test for the start of the line; the path is what follows this
    // prefix.
    ASSERT_EQ(listed.rfind(prefixText, 0), 0U) << listed;
    // canonical() resolves links and "..", so a path built from the program's own directory equals
    // the direct one. This also shows that the plug-in came from the prefix and not from the build
    // tree.
    EXPECT_EQ(std::filesystem::canonical(listed.substr(prefixText.size())),
              std::filesystem::canonical(prefix.path + "/" ZU_INSTALL_PLUGINDIR
                                                       "/libzuposition_geoclue2.so"));
    // Listing finds the plug-in; a position shows that it also loads and works.
    const zutest::ProgramResult once = zutest::runProgram(program, {"--once", "--json"}, env);
    ASSERT_EQ(once.exitStatus, 0) << once.err;
    EXPECT_DOUBLE_EQ(parseLine(once.out)["latitude"].get<double>(), 52.52);
}
