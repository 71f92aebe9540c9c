// A damaged last-position file never crashes, hangs or makes the reader
// allocate without bound; it reads as an empty or a valid record.
#include "CacheTestSupport.h"

#include <source/LastPositionFile.h>

#include <zu/core/ZDataStream.h>
#include <zu/core/ZSaveFile.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace cachetest;

namespace {

std::string filePath()
{
    return cacheFilePath().toStdString();
}

ZGeoPositionInfo readBack()
{
    ZGeoPositionInfo read;
    readLastPositionFile(read);
    return read;
}

// Writes `info` as it stands, bypassing the writer's validity check.
void writeRaw(const ZGeoPositionInfo &info)
{
    ZSaveFile file(cacheFilePath());
    ASSERT_TRUE(file.open(ZIODevice::WriteOnly | ZIODevice::Truncate));
    ZDataStream stream(&file);
    stream << info;
    ASSERT_TRUE(file.commit());
}

} // namespace

TEST(DamagedFile, EmptyOrTruncatedReadsAsEmpty)
{
    writeLastPositionFile(fullRecord());
    const std::string whole = readBytes(filePath());
    ASSERT_GT(whole.size(), 16U);
    for (std::size_t length = 0; length < whole.size(); ++length) {
        writeBytes(filePath(), whole.substr(0, length));
        EXPECT_FALSE(readBack().isValid()) << length << " of " << whole.size() << " bytes";
    }
}

TEST(DamagedFile, RandomBytesReadAsEmptyOrValid)
{
    std::mt19937 random(20261220);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<std::size_t> length(0, 512);
    for (int round = 0; round < 300; ++round) {
        std::string bytes(length(random), '\0');
        for (char &c : bytes)
            c = static_cast<char>(byte(random));
        writeBytes(filePath(), bytes);
        const ZGeoPositionInfo read = readBack();
        if (read.isValid()) {
            EXPECT_TRUE(read.coordinate().isValid());
            EXPECT_TRUE(read.timestamp().isValid());
        }
    }
}

TEST(DamagedFile, HugeFileReadsOnlyItsFirstRecord)
{
    writeLastPositionFile(fullRecord());
    const int fd = open(filePath().c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t{1} << 32), 0); // 4 GiB, sparse
    close(fd);
    const ZGeoPositionInfo read = readBack();
    EXPECT_TRUE(read.isValid());
    EXPECT_EQ(read.coordinate(), fullRecord().coordinate());

    // A file of nothing but the largest lengths a reader could trust.
    writeBytes(filePath(), std::string(1 << 16, '\xff'));
    EXPECT_FALSE(readBack().isValid());
}

TEST(DamagedFile, OutOfRangeRecordIsNotValid)
{
    writeRaw(ZGeoPositionInfo(ZGeoCoordinate(95.0, 13.4), ZDateTime::currentDateTime()));
    EXPECT_FALSE(readBack().isValid());
    writeRaw(ZGeoPositionInfo(ZGeoCoordinate(52.5, 213.4), ZDateTime::currentDateTime()));
    EXPECT_FALSE(readBack().isValid());
    writeRaw(ZGeoPositionInfo(ZGeoCoordinate(52.5, 13.4), ZDateTime()));
    EXPECT_FALSE(readBack().isValid());
}

TEST(DamagedFile, DirectoryInItsPlace)
{
    ASSERT_EQ(mkdir(filePath().c_str(), 0700), 0);
    EXPECT_FALSE(readBack().isValid());
    writeLastPositionFile(fullRecord()); // cannot replace a directory; must not fail badly
    struct stat info = {};
    ASSERT_EQ(stat(filePath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
}

TEST(DamagedFile, FifoInItsPlaceDoesNotBlock)
{
    ASSERT_EQ(mkfifo(filePath().c_str(), 0600), 0);
    EXPECT_FALSE(readBack().isValid()); // the test's watchdog ends it if this blocks
    writeLastPositionFile(fullRecord());
    // The writer replaces the FIFO as a whole; the next read has the record.
    EXPECT_TRUE(readBack().isValid());
}
