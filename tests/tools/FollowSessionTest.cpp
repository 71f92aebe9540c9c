// How --follow meets what its source reports, in-process: a scripted source
// stands for the plug-in, so no service is needed and nothing waits.
#include "ReportingSource.h"

#include <LogCapture.h>
#include <Options.h>
#include <PositionOutput.h>
#include <UpdateSession.h>

#include <zu/core/ZCoreApplication.h>
#include <zu/core/ZTimer.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

// What the program writes to one of its standard streams while this lives.
class CapturedStream
{
public:
    // The redirection is made on the descriptor, so it catches output written directly to the
    // descriptor as well as through stdio. A duplicate of the old descriptor is kept for
    // `restore`.
    explicit CapturedStream(FILE *stream) : m_stream(stream), m_file(std::tmpfile())
    {
        // Text buffered before the capture goes to the real stream first; otherwise it would end
        // up in the file.
        std::fflush(m_stream);
        m_saved = dup(fileno(m_stream));
        dup2(fileno(m_file), fileno(m_stream));
    }
    ~CapturedStream()
    {
        // Gives the stream back if `text` was never called, and does nothing if it was.
        restore();
        std::fclose(m_file);
    }
    // A copy would restore the same descriptor and close the same file a second time.
    CapturedStream(const CapturedStream &) = delete;
    CapturedStream &operator=(const CapturedStream &) = delete;

    // Ends the capture, so later output goes to the real stream again. A further call returns the
    // same text.
    std::string text()
    {
        restore();
        std::string all;
        // The redirected stream shares its file offset with `m_file`, so after the writes the
        // offset stands at the end.
        std::rewind(m_file);
        // `c` is an int so that EOF stays distinct from the byte 0xFF.
        for (int c; (c = std::fgetc(m_file)) != EOF;)
            all.push_back(static_cast<char>(c));
        return all;
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        // Flushed while the descriptor still points to the file, or the last buffered text would
        // miss it.
        std::fflush(m_stream);
        dup2(m_saved, fileno(m_stream));
        close(m_saved);
        m_saved = -1;
    }

    FILE *m_stream;
    FILE *m_file;
    // Negative once the stream has been given back, which makes `restore` harmless to repeat.
    int m_saved = -1;
};

// Counts newline characters, so a last line without one is not counted.
std::size_t lineCount(const std::string &text)
{
    std::size_t lines = 0;
    for (const char c : text)
        lines += c == '\n';
    return lines;
}

} // namespace

// The source gave up saying nothing after its recoveries, but goes on making
// new clients: the follower says once what happened, does not ask again (that
// would cut the source's pauses short) and prints the position that comes.
TEST(FollowSession, RecoveriesWithoutAPositionAreWaitedOut)
{
    struct Case
    {
        const char *road;
        const char *cause; // the error name the report gives the recovery
        const char *says;
    };
    constexpr const char *left = "zu.positioning.geoclue2.Recovery.ServiceLeft";
    constexpr const char *closed = "zu.positioning.geoclue2.Recovery.SessionsClosed";
    // The second and third rows differ only in the cause, the first and third only in the road.
    // With an empty cause the message has to name both possibilities.
    const Case cases[] = {
        {"0", left, "left the bus and came back again and again without a position"},
        {"1", closed, "the location portal closed its sessions again and again without a position"},
        {"1", left, "the location portal left the session bus and came back again and again"},
        {"1", "",
         "the location portal's sessions ended again and again without a position (the "
         "portal closed them, or it left the session bus)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.road) + " " + c.cause);
        setenv("ZU_GEOCLUE_PORTAL", c.road, 1);
        int argc = 1;
        char name[] = "zu-position";
        char *argv[] = {name, nullptr};
        ZCoreApplication app(argc, argv);
        Options options;
        options.mode = Options::Mode::Follow;
        options.format = Options::Format::Json;
        // One position is enough to end the run, so `run` returns by itself.
        options.count = 1;
        LogCapture log(false);
        const PositionOutput output(options.format);
        UpdateSession session(options, output, log);
        ReportingSource source;
        log.follow(&source);
        // The zero timers deliver everything from the event loop, after the start call has
        // returned. Two errors come in a row to show that the second adds no line, and the
        // position comes in a later turn, once both have been handled.
        source.onStart = [&source, &c] {
            ZTimer::singleShot(0, &source, [&source, &c] {
                source.fail("recovery", c.cause, "");
                source.error.emit(ZGeoPositionInfoSource::AccessError);
                source.error.emit(ZGeoPositionInfoSource::AccessError);
                ZTimer::singleShot(0, &source, [&source] {
                    source.positionUpdated.emit(ZGeoPositionInfo(ZGeoCoordinate(52.52, 13.405),
                                                                 ZDateTime::currentDateTime()));
                });
            });
        };
        CapturedStream out(stdout);
        CapturedStream err(stderr);
        const int status = session.run(&source);
        // Both captures end before the first check, so that a failing check prints to the real
        // streams.
        const std::string printed = out.text();
        const std::string said = err.text();

        EXPECT_EQ(status, ExitOk) << said;
        // A second start would mean that the session answered an error by asking again.
        EXPECT_EQ(source.starts(), 1) << "asked again";
        EXPECT_EQ(lineCount(printed), 1U) << printed;
        EXPECT_NE(printed.find("\"latitude\":52.52"), std::string::npos) << printed;
        EXPECT_EQ(lineCount(said), 1U) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_NE(said.find("; still waiting\n"), std::string::npos) << said;
        EXPECT_EQ(said.find("keeps leaving"), std::string::npos) << said;
    }
}
