/*
 * Tests ZFile and ZSaveFile on real files in a temporary directory that each test gets for itself.
 * The ZFile tests cover open modes, directories and FIFOs. The ZSaveFile tests check that data
 * goes to a temporary next to the target and replaces it at commit(), while an abandoned,
 * cancelled or failed save leaves the old content alone. Results are read back through the
 * standard library and stat, so most checks don't depend on the classes under test.
 */
#include <zu/core/ZFile.h>
#include <zu/core/ZSaveFile.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A private directory per test, removed afterwards.
class Files : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/zu-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        // The umask is shared by the whole process; a test that changed it would otherwise affect
        // the ones after it.
        umask(previousUmask);
        std::filesystem::remove_all(dir);
    }

    std::string path(const char *name) const { return dir + "/" + name; }
    static std::string contents(const std::string &file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void writeFile(const std::string &file, const std::string &data)
    {
        std::ofstream(file, std::ios::binary) << data;
    }
    // Counts whatever lies in the directory, so a leftover temporary shows up whatever its name
    // is.
    std::size_t entryCount() const
    {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir),
                                                      std::filesystem::directory_iterator()));
    }
    static unsigned modeOf(const std::string &file)
    {
        // Zeroed first, so a failed stat gives mode 0 and not stray memory.
        struct stat info = {};
        stat(file.c_str(), &info);
        return info.st_mode & 0777;
    }

    std::string dir;
    // Set while the fixture is constructed, before SetUp runs. umask() returns the old mask, so a
    // single call both fixes 022 and saves the value for TearDown.
    mode_t previousUmask = umask(022);
};

TEST_F(Files, ReadWriteAndOpenModes)
{
    const ZString name(path("data").c_str());
    ZFile file(name);
    EXPECT_FALSE(file.open(ZIODevice::ReadOnly)); // missing
    ASSERT_TRUE(file.open(ZIODevice::WriteOnly));
    EXPECT_EQ(file.write("hello", 5), 5);
    char byte;
    EXPECT_EQ(file.read(&byte, 1), -1); // not open for reading
    file.close();
    EXPECT_EQ(modeOf(path("data")), 0644u); // 0666 less the umask

    ZFile again(name);
    // The file exists by now, so NewOnly has to refuse it and leave its five bytes alone for the
    // append below.
    EXPECT_FALSE(again.open(ZIODevice::WriteOnly | ZIODevice::NewOnly));
    ASSERT_TRUE(again.open(ZIODevice::WriteOnly | ZIODevice::Append));
    EXPECT_EQ(again.write(" world", 6), 6);
    again.close();
    EXPECT_EQ(contents(path("data")), "hello world");

    ZFile reader(name);
    ASSERT_TRUE(reader.open(ZIODevice::ReadOnly));
    EXPECT_EQ(reader.size(), 11);
    char buffer[32] = {};
    EXPECT_EQ(reader.write("x", 1), -1); // not open for writing
    // Asks for 32 bytes and gets the 11 that are there: a short read isn't an error.
    EXPECT_EQ(reader.read(buffer, sizeof buffer), 11);
    EXPECT_TRUE(reader.atEnd());
    // At the end of the file a read gives 0, while -1 is kept for errors.
    EXPECT_EQ(reader.read(buffer, sizeof buffer), 0);
    reader.close();

    ZFile truncating(name);
    ASSERT_TRUE(truncating.open(ZIODevice::WriteOnly | ZIODevice::Truncate));
    truncating.close();
    // size() works by name here, on an object that was never opened.
    EXPECT_EQ(ZFile(name).size(), 0);
    EXPECT_FALSE(ZFile(ZString(path("missing").c_str()))
                     .open(ZIODevice::WriteOnly | ZIODevice::ExistingOnly));
    // Also shows that the refused ExistingOnly open didn't create the file.
    EXPECT_FALSE(ZFile::exists(ZString(path("missing").c_str())));
    EXPECT_TRUE(ZFile::remove(name));
    EXPECT_FALSE(ZFile::exists(name));
}

TEST_F(Files, RefusesDirectory)
{
    ZFile file(ZString(dir.c_str()));
    // The system call itself accepts a directory for reading, so the refusal has to come from a
    // check of the file type.
    EXPECT_FALSE(file.open(ZIODevice::ReadOnly));
    EXPECT_FALSE(file.isOpen());
    EXPECT_FALSE(file.errorString().isEmpty());
}

TEST_F(Files, FifoWithoutWriterNeitherBlocksOpenNorRead)
{
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    ZFile file(ZString(path("fifo").c_str()));
    // A plain blocking open of a FIFO would wait here until a writer turned up.
    ASSERT_TRUE(file.open(ZIODevice::ReadOnly)); // the test's watchdog catches a hang
    char buffer[16];
    EXPECT_EQ(file.read(buffer, sizeof buffer), 0); // no data yet reads as end of data
    ZFile writer(ZString(path("fifo").c_str()));
    EXPECT_TRUE(writer.open(ZIODevice::WriteOnly)); // the reader above is there
    EXPECT_EQ(writer.write("ab", 2), 2);
    EXPECT_EQ(file.read(buffer, sizeof buffer), 2); // what is there, then end of data
    // The reader has to be gone before the last check, or the lone writer below would find it and
    // open successfully.
    file.close();
    writer.close();
    // Opening for writing with no reader fails at once instead of waiting.
    ZFile lonelyWriter(ZString(path("fifo").c_str()));
    EXPECT_FALSE(lonelyWriter.open(ZIODevice::WriteOnly));
}

TEST_F(Files, SaveFileReplacesTargetOnlyOnCommit)
{
    const std::string target = path("last-position");
    writeFile(target, "old content");
    {
        ZSaveFile save(ZString(target.c_str()));
        // Neither mode suits a file that is written anew and swapped in as a whole. A refused open
        // leaves the object usable for the valid one below.
        EXPECT_FALSE(save.open(ZIODevice::ReadOnly));
        EXPECT_FALSE(save.open(ZIODevice::WriteOnly | ZIODevice::Append));
        ASSERT_TRUE(save.open(ZIODevice::WriteOnly));
        EXPECT_EQ(save.write("new content", 11), 11);
        EXPECT_EQ(contents(target), "old content"); // untouched until commit
        EXPECT_EQ(entryCount(), 2u);                // target and the temporary
        EXPECT_TRUE(save.commit());
    }
    EXPECT_EQ(contents(target), "new content");
    EXPECT_EQ(entryCount(), 1u); // no temporary left behind
}

TEST_F(Files, SaveFileWithoutCommitLeavesTargetAndNoTemporary)
{
    const std::string target = path("last-position");
    // The inner scopes matter: in the first one nothing but the destructor can remove the
    // temporary, so the final count has to wait until it has run.
    writeFile(target, "old content");
    {
        ZSaveFile save(ZString(target.c_str()));
        ASSERT_TRUE(save.open(ZIODevice::WriteOnly));
        save.write("partial", 7);
    }
    {
        ZSaveFile save(ZString(target.c_str()));
        ASSERT_TRUE(save.open(ZIODevice::WriteOnly));
        save.write("cancelled", 9);
        save.cancelWriting();
        // After a cancel the commit reports failure, and the temporary is gone while the object
        // still exists.
        EXPECT_FALSE(save.commit());
        EXPECT_EQ(entryCount(), 1u);
    }
    EXPECT_EQ(contents(target), "old content");
    EXPECT_EQ(entryCount(), 1u);
}

TEST_F(Files, SaveFileFailsInMissingDirectoryAndCreatesNone)
{
    const std::string target = path("missing/last-position");
    ZSaveFile save(ZString(target.c_str()));
    EXPECT_FALSE(save.open(ZIODevice::WriteOnly));
    EXPECT_FALSE(save.commit());
    // A failed save must not create the missing parent directory on the way.
    EXPECT_FALSE(std::filesystem::exists(path("missing")));
}

TEST_F(Files, SaveFileWriteErrorFailsCommitAndKeepsTarget)
{
    const std::string target = path("last-position");
    writeFile(target, "old content");
    ZSaveFile save(ZString(target.c_str()));
    ASSERT_TRUE(save.open(ZIODevice::WriteOnly));
    // Close the descriptor under the device: the next write fails.
    close(save.handle());
    EXPECT_EQ(save.write("data", 4), -1);
    // The target is replaced on success alone, so after the failed write the old content stays and
    // the temporary is removed.
    EXPECT_FALSE(save.commit());
    EXPECT_EQ(contents(target), "old content");
    EXPECT_EQ(entryCount(), 1u);
}

TEST_F(Files, SaveFilePermissions)
{
    // An explicit choice survives both a permissive and a strict umask.
    for (const mode_t mask : {mode_t{0}, mode_t{077}}) {
        umask(mask);
        const std::string target = path(mask == 0 ? "permissive" : "strict");
        ZSaveFile save(ZString(target.c_str()));
        // Chosen before open(). With a mask of 0 a default file would get 0666, so that round
        // shows that the choice of 0600 is really applied.
        save.setPermissions(ZFileDevice::ReadOwner | ZFileDevice::WriteOwner);
        ASSERT_TRUE(save.open(ZIODevice::WriteOnly));
        save.write("x", 1);
        ASSERT_TRUE(save.commit());
        EXPECT_EQ(modeOf(target), 0600u) << "umask " << mask;
    }
    // Otherwise an existing target keeps its mode; a new file gets 0666 less the umask.
    umask(027);
    const std::string existing = path("existing");
    writeFile(existing, "old");
    // chmod ignores the umask. 0604 also differs from the 0640 that a new file gets under 027, so
    // a mode that was kept can be told from a default one.
    chmod(existing.c_str(), 0604);
    const std::string fresh = path("fresh");
    for (const std::string &target : {existing, fresh}) {
        ZSaveFile save(ZString(target.c_str()));
        ASSERT_TRUE(save.open(ZIODevice::WriteOnly));
        // Nothing was written: an empty save still commits and gets its mode.
        ASSERT_TRUE(save.commit());
    }
    EXPECT_EQ(modeOf(existing), 0604u);
    EXPECT_EQ(modeOf(fresh), 0640u);
    // The owner's bits are reported twice, as Owner and as User, so 0604 yields five flags.
    EXPECT_EQ(ZFile(ZString(existing.c_str())).permissions(),
              ZFileDevice::ReadOwner | ZFileDevice::ReadUser | ZFileDevice::WriteOwner |
                  ZFileDevice::WriteUser | ZFileDevice::ReadOther);
}

} // namespace
