// The source reads the file when it is made and writes it when it goes.
#include "CacheTestSupport.h"

#include <source/LastPositionFile.h>
#include <source/ZGeoPositionInfoSourceGeoclue2.h>

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

using namespace cachetest;

namespace {

std::string filePath()
{
    return cacheFilePath().toStdString();
}

} // namespace

TEST(SourceCache, NewSourceWithoutAFileHasNoLastPosition)
{
    // Nothing has been stored yet, so the source has nothing to load, and both questions, for any
    // position and for a satellite-grade one, must get an invalid answer.
    ZGeoPositionInfoSourceGeoclue2 source;
    EXPECT_FALSE(source.lastKnownFix(false).isValid());
    EXPECT_FALSE(source.lastKnownFix(true).isValid());
}

TEST(SourceCache, NewSourceAnswersAtOnceFromTheFile)
{
    const ZGeoPositionInfo stored = fullRecord();
    writeLastPositionFile(stored);
    ZGeoPositionInfoSourceGeoclue2 source;
    const ZGeoPositionInfo last = source.lastKnownFix(false);
    ASSERT_TRUE(last.isValid());
    EXPECT_EQ(last.coordinate(), stored.coordinate());
    // `isIdentical` compares the time spec as well as the instant, so a record that came back in
    // UTC instead of its own spec would fail here, although `==` would accept it.
    EXPECT_TRUE(last.timestamp().isIdentical(stored.timestamp()));
    // Whatever attributes the record had, only the coordinate and the time come back from the
    // file.
    EXPECT_EQ(last.attributeCount(), 0);
    EXPECT_FALSE(source.lastKnownFix(true).isValid()) << "a stored position is not satellite-grade";
}

TEST(SourceCache, LoadedPositionIsWrittenBack)
{
    const ZGeoPositionInfo stored = fullRecord();
    writeLastPositionFile(stored);
    {
        ZObject parent;
        auto *source = new ZGeoPositionInfoSourceGeoclue2(&parent); // owned by parent
        ASSERT_TRUE(source->lastKnownFix().isValid());
        // The file goes only after the source has loaded it. The end of this block destroys
        // `parent` and with it the source, so a file found below can only come from the source's
        // destruction.
        ASSERT_EQ(unlink(filePath().c_str()), 0);
    }
    ZGeoPositionInfo read;
    readLastPositionFile(read);
    ASSERT_TRUE(read.isValid()) << "the file deleted meanwhile is written again";
    EXPECT_EQ(read.coordinate(), stored.coordinate());
    EXPECT_TRUE(read.timestamp().isIdentical(stored.timestamp()));
}

TEST(SourceCache, NewerPositionStoredMeanwhileStays)
{
    // A source that follows and gets nothing, while a single update in another
    // process stores a newer position: that one is what the next run sees.
    writeLastPositionFile(fullRecord());
    auto source = std::make_unique<ZGeoPositionInfoSourceGeoclue2>();
    ASSERT_TRUE(source->lastKnownFix().isValid());
    // One minute (60000 ms) later than the position the source holds, so at its end the source
    // must see that the file is ahead of it.
    const ZGeoPositionInfo newer(ZGeoCoordinate(40.4168, -3.7038),
                                 fullRecord().timestamp().addMSecs(60000));
    writeLastPositionFile(newer);
    const std::string written = readBytes(filePath());
    source.reset();
    // The bytes are compared, not just the position, so a rewrite with different content would
    // show too.
    EXPECT_EQ(readBytes(filePath()), written);
}

TEST(SourceCache, SourceWithoutAPositionLeavesALaterFileAlone)
{
    // Made before there is a file, so it holds no position, and its end must not put an empty
    // record over the one written next.
    auto source = std::make_unique<ZGeoPositionInfoSourceGeoclue2>();
    writeLastPositionFile(fullRecord());
    const std::string written = readBytes(filePath());
    source.reset();
    EXPECT_EQ(readBytes(filePath()), written);
}
