/*
 * Sends position records through a binary ZDataStream and back, then feeds the reader damaged
 * bytes. One helper turns a record into a byte string, another turns bytes into a record plus the
 * stream's status, so tests can cut, join or build plain strings. Good input must come back equal;
 * bad input must give an empty record and a status that tells short data from corrupt data.
 */
#include <zu/core/ZBuffer.h>
#include <zu/core/ZDataStream.h>
#include <zu/positioning/ZGeoPositionInfo.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string written(const ZGeoPositionInfo &info)
{
    ZBuffer buffer;
    buffer.open(ZIODevice::WriteOnly);
    ZDataStream stream(&buffer);
    stream << info;
    EXPECT_EQ(stream.status(), ZDataStream::Ok);
    return buffer.data();
}

ZGeoPositionInfo readBack(const std::string &bytes, ZDataStream::Status *status)
{
    ZBuffer buffer(bytes);
    buffer.open(ZIODevice::ReadOnly);
    ZDataStream stream(&buffer);
    // Starts from a filled record, so that a failed read which leaves its target untouched cannot
    // pass for the empty record the tests expect.
    ZGeoPositionInfo info(ZGeoCoordinate(1.0, 2.0), ZDateTime::currentDateTimeUtc());
    stream >> info;
    *status = stream.status();
    return info;
}

ZGeoPositionInfo fullRecord()
{
    // The altitude and the 123 ms at the end of the timestamp are there to be lost: a format that
    // dropped either would fail the comparison.
    ZGeoPositionInfo info(ZGeoCoordinate(52.52, 13.405, 34.5),
                          ZDateTime::fromMSecsSinceEpoch(1766266878123, Zu::UTC));
    info.setAttribute(ZGeoPositionInfo::Direction, 271.25);
    info.setAttribute(ZGeoPositionInfo::GroundSpeed, 3.5);
    info.setAttribute(ZGeoPositionInfo::HorizontalAccuracy, 8.0);
    return info;
}

TEST(GeoPositionInfoStream, RecordsReadBackEqual)
{
    const int64_t msecs = 1766266878123;
    // Covers UTC, local time and a fixed offset of -5 * 3600 = -18000 seconds; the second record
    // has no altitude.
    std::vector<ZGeoPositionInfo> records = {
        fullRecord(),
        ZGeoPositionInfo(ZGeoCoordinate(-33.9, 151.2),
                         ZDateTime::fromMSecsSinceEpoch(msecs, Zu::LocalTime)),
        ZGeoPositionInfo(ZGeoCoordinate(0.0, 0.0, -12.0),
                         ZDateTime::fromMSecsSinceEpoch(msecs, Zu::OffsetFromUTC, -5 * 3600)),
    };
    ZGeoPositionInfo allAttributes = fullRecord();
    // Key 0 gets 0 * 1.5 = 0.0, so a zero that was set has to survive too.
    for (int key = 0; key < ZGeoPositionInfo::AttributeCount; ++key)
        allAttributes.setAttribute(static_cast<ZGeoPositionInfo::Attribute>(key), key * 1.5);
    records.push_back(allAttributes);

    for (const ZGeoPositionInfo &record : records) {
        ZDataStream::Status status = ZDataStream::Ok;
        const ZGeoPositionInfo back = readBack(written(record), &status);
        EXPECT_EQ(status, ZDataStream::Ok);
        EXPECT_EQ(back, record);
        EXPECT_EQ(back.coordinate().hasAltitude(), record.coordinate().hasAltitude());
        EXPECT_EQ(back.timestamp().timeSpec(), record.timestamp().timeSpec());
        EXPECT_EQ(back.timestamp().offsetFromUtc(), record.timestamp().offsetFromUtc());
    }
}

TEST(GeoPositionInfoStream, EveryTruncationReadsBackEmpty)
{
    const std::string bytes = written(fullRecord());
    // Stops short of the full length, which would be a complete record; the last round lacks a
    // single byte.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        ZDataStream::Status status = ZDataStream::Ok;
        const ZGeoPositionInfo back = readBack(bytes.substr(0, length), &status);
        EXPECT_EQ(status, ZDataStream::ReadPastEnd) << "length " << length;
        EXPECT_EQ(back, ZGeoPositionInfo()) << "length " << length;
    }
}

// A record's bytes with the attribute part as given.
std::string withAttributes(uint32_t count, const std::vector<std::pair<int32_t, double>> &pairs)
{
    ZBuffer buffer;
    buffer.open(ZIODevice::WriteOnly);
    ZDataStream stream(&buffer);
    // The count is written as given and need not match the pairs that follow, which is what the
    // callers rely on.
    stream << ZGeoCoordinate(52.52, 13.405)
           << ZDateTime::fromMSecsSinceEpoch(1766266878000, Zu::UTC) << count;
    for (const auto &[key, value] : pairs)
        stream << key << value;
    return buffer.data();
}

TEST(GeoPositionInfoStream, MalformedAttributesReadBackEmptyAsCorrupt)
{
    // The first input has no pairs at all yet must count as corrupt, not short, so the count has
    // to be judged before the pairs are read.
    const std::vector<std::string> inputs = {
        withAttributes(8, {}),                   // more than there are attributes
        withAttributes(0xFFFFFFFFu, {{0, 1.0}}), // a hostile count
        withAttributes(1, {{7, 1.0}}),           // unknown attribute
        withAttributes(1, {{-1, 1.0}}),          // negative attribute
        withAttributes(2, {{4, 1.0}, {4, 2.0}}), // repeated attribute
    };
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        ZDataStream::Status status = ZDataStream::Ok;
        const ZGeoPositionInfo back = readBack(inputs[i], &status);
        EXPECT_EQ(status, ZDataStream::ReadCorruptData) << "case " << i;
        EXPECT_EQ(back, ZGeoPositionInfo()) << "case " << i;
    }

    // Two attributes announced, one present: the count is acceptable and the data simply ends,
    // hence the other status.
    ZDataStream::Status status = ZDataStream::Ok;
    const ZGeoPositionInfo fewer = readBack(withAttributes(2, {{4, 1.0}}), &status);
    EXPECT_EQ(status, ZDataStream::ReadPastEnd);
    EXPECT_EQ(fewer, ZGeoPositionInfo());
}

TEST(GeoPositionInfoStream, AStreamThatFailedAlreadyReadsEmpty)
{
    const std::string bytes = written(fullRecord());
    // Two records in a row, so the bytes cannot run out: the empty result has to come from the
    // status set beforehand, which must also outlast the read.
    ZBuffer buffer(bytes + bytes);
    buffer.open(ZIODevice::ReadOnly);
    ZDataStream stream(&buffer);
    stream.setStatus(ZDataStream::ReadCorruptData);
    ZGeoPositionInfo info = fullRecord();
    stream >> info;
    EXPECT_EQ(info, ZGeoPositionInfo());
    EXPECT_EQ(stream.status(), ZDataStream::ReadCorruptData);
}

} // namespace
