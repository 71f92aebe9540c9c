// Writing and reading back the last-position file.
#include "CacheTestSupport.h"

#include <source/LastPositionFile.h>

#include <zu/core/ZStandardPaths.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace cachetest;

namespace {

std::string filePath()
{
    return cacheFilePath().toStdString();
}

} // namespace

TEST(LastPositionFile, PathIsTheDataDirectoryWithTheNameAppended)
{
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

    ZGeoPositionInfo kept = fullRecord();
    readLastPositionFile(kept);
    EXPECT_EQ(kept, fullRecord());
}

TEST(LastPositionFile, RecordReadsBackWithoutAttributes)
{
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
    EXPECT_FALSE(read.coordinate().hasAltitude());
    EXPECT_DOUBLE_EQ(read.coordinate().latitude(), -33.86);
}

TEST(LastPositionFile, InvalidPositionLeavesTheOlderFile)
{
    writeLastPositionFile(fullRecord());
    const std::string before = readBytes(filePath());
    ASSERT_FALSE(before.empty());

    ZGeoPositionInfo outOfRange(ZGeoCoordinate(95.0, 13.4), ZDateTime::currentDateTime());
    for (const ZGeoPositionInfo &invalid : {ZGeoPositionInfo(), outOfRange}) {
        writeLastPositionFile(invalid);
        EXPECT_EQ(readBytes(filePath()), before);
    }
}

TEST(LastPositionFile, MissingDataDirectoryGetsNothing)
{
    const std::string dataHome = std::string(std::getenv("XDG_DATA_HOME")) + "/not-there";
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    writeLastPositionFile(fullRecord());
    EXPECT_FALSE(exists(dataHome));
}

TEST(LastPositionFile, FileIsForTheOwnerOnly)
{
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
    writeLastPositionFile(fullRecord());
    struct stat info = {};
    ASSERT_EQ(stat(filePath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600U);
}

TEST(LastPositionFile, OnlyANewerOrEqualPositionReplacesTheFile)
{
    const ZGeoPositionInfo stored = fullRecord();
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
    for (const Case &c :
         {Case{"older", -1, false}, Case{"same instant", 0, true}, Case{"newer", 1, true}}) {
        SCOPED_TRACE(c.name);
        writeLastPositionFile(stored);
        writeLastPositionFile(at(c.offsetMs, 10.0));
        ZGeoPositionInfo read;
        readLastPositionFile(read);
        EXPECT_EQ(read.coordinate().latitude(), c.replaces ? 10.0 : 52.52);
    }

    // A damaged file holds no position, so anything valid replaces it.
    writeBytes(filePath(), "damaged");
    writeLastPositionFile(at(-100000, 11.0));
    ZGeoPositionInfo read;
    readLastPositionFile(read);
    EXPECT_EQ(read.coordinate().latitude(), 11.0);
}
