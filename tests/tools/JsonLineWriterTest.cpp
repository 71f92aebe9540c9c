// The direct JSON writer of zu-position against nlohmann::ordered_json, the
// serializer that wrote these lines before: every line must be the same bytes.
#include "JsonLineWriter.h"
#include "PositionOutput.h"

#include <zu/core/ZDateTime.h>
#include <zu/positioning/ZGeoPositionInfo.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <csignal>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <unistd.h>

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

TEST(JsonLineWriterTest, PositionLinesAreTheBytesNlohmannWrote)
{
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

// A writer kept from line to line (as the program keeps one) writes each
// line as a fresh writer does, also after a line that made it grow.
TEST(JsonLineWriterTest, AKeptWriterWritesEachLineAsAFreshOne)
{
    const std::string texts[] = {"plain", std::string(500, 'x'), "", "tab\t\xff", "short"};
    JsonLineWriter kept;
    for (const std::string &text : texts) {
        kept.addPlain("type", "position").add("text", text).add("value", 52.219773);
        const std::string line(kept.takeLine());
        JsonLineWriter fresh;
        fresh.add("type", std::string_view("position")).add("text", text).add("value", 52.219773);
        EXPECT_EQ(line, fresh.take() + "\n") << text.size();
    }
}

// Standard output's descriptor on a pipe while this lives.
class PipedStandardOutput
{
public:
    PipedStandardOutput()
    {
        std::fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        if (pipe(m_pipe) == 0)
            dup2(m_pipe[1], STDOUT_FILENO);
    }
    ~PipedStandardOutput()
    {
        restore();
        closeReader();
        close(m_pipe[1]);
    }
    PipedStandardOutput(const PipedStandardOutput &) = delete;
    PipedStandardOutput &operator=(const PipedStandardOutput &) = delete;

    void restore()
    {
        if (m_saved < 0)
            return;
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
        m_saved = -1;
    }
    // What has been written so far (the pipe holds far more than the test writes).
    std::string take()
    {
        restore();
        close(m_pipe[1]);
        m_pipe[1] = -1;
        std::string all;
        char buffer[4096];
        for (ssize_t n; (n = read(m_pipe[0], buffer, sizeof buffer)) > 0;)
            all.append(buffer, static_cast<std::size_t>(n));
        return all;
    }
    void closeReader()
    {
        if (m_pipe[0] >= 0)
            close(m_pipe[0]);
        m_pipe[0] = -1;
    }

private:
    int m_saved = -1;
    int m_pipe[2] = {-1, -1};
};

// Lines go out by write(2), not stdio: the same bytes as the line functions
// give, each with its newline, in every line format; and a reader that has
// gone is a failed write, not a signal.
TEST(JsonLineWriterTest, PositionOutputWritesTheLinesWholeAndReportsAClosedReader)
{
    for (const Options::Format format : {Options::Format::Json, Options::Format::Text}) {
        std::string expected;
        std::string written;
        bool allWritten = true;
        {
            const PositionOutput output(format);
            PipedStandardOutput piped;
            for (const Record &record : records) {
                const ZGeoPositionInfo info = positionOf(record);
                expected += PositionOutput::positionLine(info, format) + "\n";
                allWritten = output.position(info) && allWritten;
            }
            allWritten = output.timeout("late") && allWritten;
            if (const std::optional<std::string> line = PositionOutput::timeoutLine("late", format))
                expected += *line + "\n";
            written = piped.take();
        }
        EXPECT_TRUE(allWritten);
        EXPECT_EQ(written, expected);
    }

    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    bool written = true;
    {
        const PositionOutput output(Options::Format::Json);
        PipedStandardOutput piped;
        piped.closeReader();
        written = output.position(positionOf(records[0]));
        piped.restore();
    }
    std::signal(SIGPIPE, previous);
    EXPECT_FALSE(written);
}

// A kept output copies the text of a number that stays from line to line:
// through a seeded sequence of values that stay, change back and forth
// (0.0 and -0.0, NaN, the infinities, fresh doubles) and come and go, every
// line must still be the one nlohmann wrote.
TEST(JsonLineWriterTest, NumbersKeptFromLineToLineAreTheBytesNlohmannWrote)
{
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 random(seed);
    const auto draw = [&random]() -> double {
        const double pool[] = {0.0, -0.0, nan, -nan, inf, 5.0, 52.219773, 1e16, 5e-324};
        const auto pick = std::uniform_int_distribution<std::size_t>(0, std::size(pool))(random);
        if (pick < std::size(pool))
            return pool[pick];
        // A fresh double from any bits: a subnormal, a huge one, or a NaN of its own.
        const uint64_t bits = random();
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    };
    const auto maybe = [&random, &draw]() -> std::optional<double> {
        if (std::uniform_int_distribution<int>(0, 3)(random) == 0)
            return std::nullopt;
        return draw();
    };
    std::string expected;
    std::string written;
    {
        const PositionOutput output(Options::Format::Json);
        PipedStandardOutput piped;
        // 150 lines of at most 260 bytes: well within what a pipe holds.
        for (int step = 0; step < 150; ++step) {
            const ZGeoPositionInfo info =
                positionOf({draw(), draw(), maybe(), maybe(), maybe(), maybe()});
            expected += nlohmannLine(info) + "\n";
            ASSERT_TRUE(output.position(info));
        }
        written = piped.take();
    }
    EXPECT_EQ(written, expected);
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
