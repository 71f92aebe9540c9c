// Writing and reading back the last-position file.
#include "CacheTestSupport.h"

#include <source/LastPositionFile.h>

#include <zu/core/ZLoggingCategory.h>
#include <zu/core/ZStandardPaths.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

using namespace cachetest;

namespace {

std::string filePath()
{
    return cacheFilePath().toStdString();
}

} // namespace

TEST(LastPositionFile, PathIsTheDataDirectoryWithTheNameAppended)
{
    // The variable must be set before the test starts, because a std::string cannot be made from
    // the null pointer that getenv returns for an unset one.
    const std::string dataHome = std::getenv("XDG_DATA_HOME");
    EXPECT_EQ(cacheFilePath(),
              ZStandardPaths::writableLocation(ZStandardPaths::GenericDataLocation) +
                  ZString("/zuposition-geoclue2"));
    EXPECT_EQ(filePath(), dataHome + "/zuposition-geoclue2");

    // Computed anew by each call.
    setenv("XDG_DATA_HOME", "/tmp/zu-elsewhere", 1);
    EXPECT_EQ(filePath(), "/tmp/zu-elsewhere/zuposition-geoclue2");
}

TEST(LastPositionFile, NoFileLeavesTheRecordAsItIs)
{
    ZGeoPositionInfo empty;
    readLastPositionFile(empty);
    EXPECT_FALSE(empty.isValid());

    // This record has attributes as well, so the comparison would also show a reader that clears
    // or overwrites only part of its argument when there is no file.
    ZGeoPositionInfo kept = fullRecord();
    readLastPositionFile(kept);
    EXPECT_EQ(kept, fullRecord());
}

TEST(LastPositionFile, RecordReadsBackWithoutAttributes)
{
    // Each spec gets the same millisecond count, so the position differs between rounds only in
    // how its time is expressed, and the time stamp has to come back identical under each.
    for (Zu::TimeSpec spec : {Zu::LocalTime, Zu::UTC, Zu::OffsetFromUTC}) {
        SCOPED_TRACE(static_cast<int>(spec));
        const ZGeoPositionInfo stored = fullRecord(spec);
        writeLastPositionFile(stored);
        ZGeoPositionInfo read;
        readLastPositionFile(read);
        ASSERT_TRUE(read.isValid());
        EXPECT_EQ(read.coordinate(), stored.coordinate());
        EXPECT_TRUE(read.coordinate().hasAltitude());
        EXPECT_TRUE(read.timestamp().isIdentical(stored.timestamp()))
            << read.timestamp().toIsoString().toStdString();
        EXPECT_EQ(read.attributeCount(), 0);
        // The expected record is built from the coordinate and time alone: direction, ground speed
        // and horizontal accuracy are set in the stored one but do not reach the file.
        EXPECT_EQ(read, ZGeoPositionInfo(stored.coordinate(), stored.timestamp()));
    }
}

TEST(LastPositionFile, CoordinateWithoutAltitudeReadsBackWithout)
{
    writeLastPositionFile(
        ZGeoPositionInfo(ZGeoCoordinate(-33.86, 151.21), ZDateTime::currentDateTime()));
    ZGeoPositionInfo read;
    readLastPositionFile(read);
    ASSERT_TRUE(read.isValid());
    // A missing altitude has to stay missing; if it came back as 0 it would claim a height at sea
    // level.
    EXPECT_FALSE(read.coordinate().hasAltitude());
    EXPECT_DOUBLE_EQ(read.coordinate().latitude(), -33.86);
}

TEST(LastPositionFile, InvalidPositionLeavesTheOlderFile)
{
    writeLastPositionFile(fullRecord());
    const std::string before = readBytes(filePath());
    ASSERT_FALSE(before.empty());

    ZGeoPositionInfo outOfRange(ZGeoCoordinate(95.0, 13.4), ZDateTime::currentDateTime());
    // Two ways to be invalid: a record with nothing set, and one with a real time but a latitude
    // of 95, beyond the limit of 90. Comparing bytes also catches a file that was emptied or
    // partly overwritten before the check.
    for (const ZGeoPositionInfo &invalid : {ZGeoPositionInfo(), outOfRange}) {
        writeLastPositionFile(invalid);
        EXPECT_EQ(readBytes(filePath()), before);
    }
}

// A new account has no data directory yet, often not even ~/.local: the
// missing ones are made, for the owner only; one that exists keeps its mode.
TEST(LastPositionFile, MissingDataDirectoriesAreMadeForTheOwner)
{
    // Copied before the loop, because the cases change or unset the variable and the second one
    // still needs the original directory.
    const std::string base = std::getenv("XDG_DATA_HOME");
    struct Case
    {
        const char *name;
        std::string home;    // HOME, with XDG_DATA_HOME unset; else XDG_DATA_HOME
        std::string dataDir; // where the file goes
        std::string newest;  // the highest directory that did not exist
    };
    // The second case has only HOME to go by: with base/home as HOME, the file belongs in
    // base/home/.local/share, and .local is the first directory that has to be made.
    const std::vector<Case> cases = {
        {"XDG_DATA_HOME not there", {}, base + "/a/b", base + "/a"},
        {"new account", base + "/home", base + "/home/.local/share", base + "/home/.local"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.home.empty()) {
            setenv("XDG_DATA_HOME", c.dataDir.c_str(), 1);
        } else {
            std::filesystem::create_directories(c.home);
            // The mode is set explicitly because the umask can reduce the one create_directories
            // gives. It differs from the 0700 of new directories, so the last check of the case
            // can tell whether the writer touched a directory that was already there.
            chmod(c.home.c_str(), 0755);
            unsetenv("XDG_DATA_HOME");
            setenv("HOME", c.home.c_str(), 1);
        }
        // With a umask of 0 nothing is masked out, so a mode of 0700 can only come from the
        // writer's own request. The umask belongs to the whole process and is put back right after
        // the write.
        const mode_t previous = umask(0);
        writeLastPositionFile(fullRecord());
        umask(previous);
        ZGeoPositionInfo read;
        readLastPositionFile(read);
        EXPECT_EQ(read.coordinate(), fullRecord().coordinate());
        EXPECT_TRUE(exists(c.dataDir + "/zuposition-geoclue2"));
        for (const std::string &dir : {c.newest, c.dataDir}) {
            struct stat info = {};
            ASSERT_EQ(stat(dir.c_str(), &info), 0) << dir;
            // The mask 07777 drops the file type bits from st_mode and keeps the permissions with
            // the set-ID and sticky bits.
            EXPECT_EQ(info.st_mode & 07777, 0700U) << dir;
        }
        if (!c.home.empty()) {
            struct stat info = {};
            ASSERT_EQ(stat(c.home.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0755U);
        }
    }
}

// A write that cannot be done says where and why, once; nothing else is hurt.
TEST(LastPositionFile, FailedWriteIsLoggedOnceWithPathAndReason)
{
    // Being static, the list can be used by the lambda without a capture. It also outlives the
    // test, so it is cleared for a repeated run in the same process.
    static std::vector<std::string> warnings;
    warnings.clear();
    const ZMessageHandler previous =
        zInstallMessageHandler([](ZtMsgType type, const char *, const std::string &message) {
            if (type == ZtWarningMsg)
                warnings.push_back(message);
        });
    // A plain file where a directory should be: refused whoever runs the test.
    const std::string blocker = std::string(std::getenv("XDG_DATA_HOME")) + "/blocker";
    writeBytes(blocker, "x");
    // The path now leads through a regular file, which makes the system report ENOTDIR; its text
    // is the reason looked for below.
    setenv("XDG_DATA_HOME", (blocker + "/data").c_str(), 1);
    writeLastPositionFile(fullRecord());
    // The old handler returns before the first ASSERT, since a failing ASSERT leaves the test at
    // once and would keep this one installed for later tests.
    zInstallMessageHandler(previous);

    ASSERT_EQ(warnings.size(), 1U);
    EXPECT_NE(warnings[0].find("Unable to write the last position file:"), std::string::npos);
    EXPECT_NE(warnings[0].find("\"" + blocker + "/data/zuposition-geoclue2\""), std::string::npos)
        << warnings[0];
    EXPECT_NE(warnings[0].find("Not a directory"), std::string::npos) << warnings[0];
    EXPECT_EQ(readBytes(blocker), "x");
}

TEST(LastPositionFile, FileIsForTheOwnerOnly)
{
    // A mask of 0 shows that the writer asks for 0600 itself: a file requested with 0666 would
    // also end as 0600 under 077, but as 0644 under 022.
    for (mode_t mask : {mode_t{0}, mode_t{077}, mode_t{022}}) {
        SCOPED_TRACE(mask);
        const mode_t previous = umask(mask);
        writeLastPositionFile(fullRecord());
        umask(previous);
        struct stat info = {};
        ASSERT_EQ(stat(filePath().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600U);
    }
    // Also when it replaces a file that others could read.
    ASSERT_EQ(chmod(filePath().c_str(), 0644), 0);
    // Rewriting the old file in place would leave it at 0644, so the mode has to be right after a
    // replacement too.
    writeLastPositionFile(fullRecord());
    struct stat info = {};
    ASSERT_EQ(stat(filePath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600U);
}

TEST(LastPositionFile, OnlyANewerOrEqualPositionReplacesTheFile)
{
    const ZGeoPositionInfo stored = fullRecord();
    // The latitude shows which write the file holds: 10.0 if the second one replaced it, 52.52 if
    // the first one stayed.
    const auto at = [&](int64_t offsetMs, double latitude) {
        return ZGeoPositionInfo(ZGeoCoordinate(latitude, 13.405),
                                stored.timestamp().addMSecs(offsetMs));
    };
    struct Case
    {
        const char *name;
        int64_t offsetMs;
        bool replaces;
    };
    // The order of the cases matters, because each starts by storing the base record over what the
    // last one left. After "older" and "same instant" the file has the same time as that record,
    // so it gets in. After "newer" the file would be 1 ms ahead and the base record would be
    // refused.
    for (const Case &c :
         {Case{"older", -1, false}, Case{"same instant", 0, true}, Case{"newer", 1, true}}) {
        SCOPED_TRACE(c.name);
        writeLastPositionFile(stored);
        writeLastPositionFile(at(c.offsetMs, 10.0));
        ZGeoPositionInfo read;
        readLastPositionFile(read);
        EXPECT_EQ(read.coordinate().latitude(), c.replaces ? 10.0 : 52.52);
    }

    // A clock gone wrong (GeoClue2's time stamps are not monotonic) must not
    // block every later position for good: a day ahead is the limit.
    const int64_t hour = 3600 * 1000;
    const ZDateTime now = ZDateTime::currentDateTime();
    // 438000 hours are 50 years of 365 days, or 1576800000000 ms, which needs the 64-bit type of
    // hour. The file's time is then more than a day ahead, so the position of now replaces it and
    // the latitude is 3.0. One hour ahead is within the limit, so the file counts as newer and
    // keeps 1.0.
    for (const Case &c :
         {Case{"an hour ahead", hour, false}, Case{"50 years ahead", 438000 * hour, true}}) {
        SCOPED_TRACE(c.name);
        writeLastPositionFile(ZGeoPositionInfo(ZGeoCoordinate(1.0, 2.0), now.addMSecs(c.offsetMs)));
        writeLastPositionFile(ZGeoPositionInfo(ZGeoCoordinate(3.0, 2.0), now));
        ZGeoPositionInfo read;
        readLastPositionFile(read);
        EXPECT_EQ(read.coordinate().latitude(), c.replaces ? 3.0 : 1.0);
    }

    // A damaged file holds no position, so anything valid replaces it.
    writeBytes(filePath(), "damaged");
    // This position is 100 seconds older than the base record and would lose against it; it gets
    // in because the damaged bytes give no time to compare with.
    writeLastPositionFile(at(-100000, 11.0));
    ZGeoPositionInfo read;
    readLastPositionFile(read);
    EXPECT_EQ(read.coordinate().latitude(), 11.0);
}
