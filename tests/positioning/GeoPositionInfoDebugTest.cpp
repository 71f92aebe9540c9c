/*
 * Checks the text that positions and coordinates give in a log message. printed() sets a value
 * between "at" and "end" and catches the message, so each expectation covers the whole line with
 * its spaces. Its handler is in place for that one message, then the previous one returns.
 */
#include <zu/core/ZDebug.h>
#include <zu/positioning/ZGeoPositionInfo.h>

#include <gtest/gtest.h>

#include <string>

namespace {

const ZLoggingCategory &testCategory()
{
    static const ZLoggingCategory category("zu.positioning.test");
    return category;
}

// The text of one warning built from `value`, as the message handler gets it.
template <class T> std::string printed(const T &value)
{
    std::string text;
    const ZMessageHandler previous = zInstallMessageHandler(
        [&](ZtMsgType, const char *, const std::string &message) { text = message; });
    // The message must be delivered by the end of this statement, since the handler is taken out
    // on the next line.
    ZDebug(ZtWarningMsg, testCategory()) << "at" << value << "end";
    zInstallMessageHandler(previous);
    return text;
}

TEST(GeoPositionInfoDebug, ListsTimestampCoordinateAndPresentAttributes)
{
    ZGeoPositionInfo info(ZGeoCoordinate(52.52, 13.405, 34.0),
                          ZDateTime::fromMSecsSinceEpoch(1766266878000, Zu::UTC));
    info.setAttribute(ZGeoPositionInfo::HorizontalAccuracy, 12.5);
    // Set after HorizontalAccuracy but printed before it: the output does not follow the order of
    // the calls.
    info.setAttribute(ZGeoPositionInfo::Direction, 0.1);
    EXPECT_EQ(printed(info), "at ZGeoPositionInfo(2025-12-20T21:41:18.000Z, "
                             "ZGeoCoordinate(52.52, 13.405, 34), Direction=0.1, "
                             "HorizontalAccuracy=12.5) end");

    info.setAttribute(ZGeoPositionInfo::GroundSpeed, 3.0);
    // Without an altitude the coordinate prints two numbers instead of three.
    info.setCoordinate(ZGeoCoordinate(-1.5, 2.25));
    // The instant stays the same: 3600 s east of UTC turns 21:41:18Z into 22:41:18+01:00.
    info.setTimestamp(info.timestamp().toOffsetFromUtc(3600));
    EXPECT_EQ(printed(info), "at ZGeoPositionInfo(2025-12-20T22:41:18.000+01:00, "
                             "ZGeoCoordinate(-1.5, 2.25), Direction=0.1, GroundSpeed=3, "
                             "HorizontalAccuracy=12.5) end");
}

TEST(GeoPositionInfoDebug, InvalidRecordsAndCoordinatesSaySo)
{
    EXPECT_EQ(printed(ZGeoPositionInfo()), "at ZGeoPositionInfo(invalid) end");
    EXPECT_EQ(printed(ZGeoCoordinate(1.0, 2.0, 3.0)), "at ZGeoCoordinate(1, 2, 3) end");
    EXPECT_EQ(printed(ZGeoCoordinate()), "at ZGeoCoordinate(invalid) end");
}

} // namespace
