// The direct JSON writer of zu-position against nlohmann::ordered_json, the
// serializer that wrote these lines before: every line must be the same bytes.
#include "JsonLineWriter.h"
#include "PositionOutput.h"

#include <zu/core/ZDateTime.h>
#include <zu/positioning/ZGeoPositionInfo.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <optional>

namespace {

using Json = nlohmann::ordered_json;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// JSON has no NaN or infinity, so such values are written as null.
Json number(double value)
{
    return std::isfinite(value) ? Json(value) : Json(nullptr);
}

// Indent -1 puts everything on one line, and false keeps non-ASCII characters as UTF-8. With
// replace, broken UTF-8 becomes U+FFFD; the default handler would throw.
std::string dumped(const Json &line)
{
    return line.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// An empty optional means that the value is never set on the position, while NaN or infinity is
// set and passed on. The two are different inputs, so the records contain both.
struct Record
{
    double latitude, longitude;
    std::optional<double> altitude, accuracy, speed, direction;
};

// Each record gets the same fixed time, whose 123 milliseconds put a fraction of a second into the
// test.
ZGeoPositionInfo positionOf(const Record &record)
{
    ZGeoCoordinate coordinate(record.latitude, record.longitude);
    if (record.altitude)
        coordinate.setAltitude(*record.altitude);
    ZGeoPositionInfo info(coordinate, ZDateTime::fromMSecsSinceEpoch(1766263278123, Zu::UTC));
    if (record.accuracy)
        info.setAttribute(ZGeoPositionInfo::HorizontalAccuracy, *record.accuracy);
    if (record.speed)
        info.setAttribute(ZGeoPositionInfo::GroundSpeed, *record.speed);
    if (record.direction)
        info.setAttribute(ZGeoPositionInfo::Direction, *record.direction);
    return info;
}

// The line as nlohmann wrote it, member by member in the same order.
std::string nlohmannLine(const ZGeoPositionInfo &info)
{
    const ZGeoCoordinate &coordinate = info.coordinate();
    Json line = {{"type", "position"},
                 {"timestamp", info.timestamp().toIsoString().toStdString()},
                 {"latitude", number(coordinate.latitude())},
                 {"longitude", number(coordinate.longitude())}};
    // The same question is put to the same position object that the writer gets, so the reference
    // does not decide for itself when an altitude counts as present.
    if (coordinate.hasAltitude())
        line["altitude"] = number(coordinate.altitude());
    // ordered_json keeps the order of insertion, so the order of this array is the order in the
    // line, and the comparison is byte by byte.
    const std::pair<ZGeoPositionInfo::Attribute, const char *> keys[] = {
        {ZGeoPositionInfo::HorizontalAccuracy, "horizontal_accuracy"},
        {ZGeoPositionInfo::GroundSpeed, "ground_speed"},
        {ZGeoPositionInfo::Direction, "direction"}};
    for (const auto &[attribute, key] : keys) {
        if (info.hasAttribute(attribute))
            line[key] = number(info.attribute(attribute));
    }
    return dumped(line);
}

TEST(JsonLineWriterTest, PositionLinesAreTheBytesNlohmannWrote)
{
    // Besides ordinary fixes, the rows hold negative zero, the smallest and the largest double,
    // numbers that are written with and without an exponent, and values that are not finite.
    const Record records[] = {
        {52.52, 13.405, 34.0, 5.0, 1.4, 90.0},
        {47.3769, 8.5417, std::nullopt, 5.0, std::nullopt, std::nullopt},
        // Values whose shortest form nlohmann does not find (Grisu2).
        {52.219773, -44.672898, 56.465838258797874, -22.53064, 26.293431, 51.842136},
        {0.0, -0.0, 1e-300, 0.0, -0.0, 359.99999999999994},
        {-90.0, 180.0, 1e16, 1e15, 123456789012345.6, 1e-5},
        {1e-4, 5e-324, 1.7976931348623157e308, 2.5177795440463832e16, 0.1, 100.0},
        {nan, inf, std::nullopt, -inf, nan, inf},
        {45.0, 7.0, nan, nan, std::nullopt, -inf},
    };
    // Both lines come from one info, so a difference can only lie in how the text is written.
    for (const Record &record : records) {
        const ZGeoPositionInfo info = positionOf(record);
        EXPECT_EQ(PositionOutput::positionLine(info, Options::Format::Json), nlohmannLine(info));
    }
}

// The texts cover quotes and backslashes, control characters with and without a short escape,
// valid multi-byte characters, bytes that never occur in UTF-8, and a two-byte character cut off
// at the end.
TEST(JsonLineWriterTest, StringsAndIntegersAreEscapedAsNlohmannDoes)
{
    const std::string texts[] = {"plain",
                                 "",
                                 "quote \" and \\ backslash",
                                 "tab\tnew line\ncontrol \x01\x1f del \x7f",
                                 "grad \u00b0 \u20ac",
                                 "broken \xff\xfe utf-8 \xc3"};
    for (const std::string &text : texts) {
        JsonLineWriter writer;
        // 1 << 62 is 4611686018427387904, more digits than a double prints, so the writer must
        // treat integers as integers.
        writer.add("text", text).add("count", int64_t{-42}).add("big", int64_t{1} << 62);
        EXPECT_EQ(writer.take(),
                  dumped(Json{{"text", text}, {"count", -42}, {"big", int64_t{1} << 62}}))
            << text;
    }
}

// take() hands over the finished line and resets the writer. The second call must give a complete
// empty object, not the old member or a lone brace.
TEST(JsonLineWriterTest, TakeLeavesAnEmptyObjectBehind)
{
    JsonLineWriter writer;
    EXPECT_EQ(writer.add("a", 1.5).take(), "{\"a\":1.5}");
    EXPECT_EQ(writer.take(), "{}");
}

} // namespace
