/*
 * Runs zu-position as a live GPX recorder and collects what it writes. recordUntil reads line by
 * line up to a chosen point time, signals the program, and adds the remaining output before saving
 * the document. pointLines then picks the track points out of such a document.
 */
#include "RecordingFixture.h"

#include <filesystem>
#include <sstream>

void RecordingTest::SetUp()
{
    ProgramTest::SetUp();
    if (!zutest::gpsbabelAvailable())
        GTEST_SKIP() << "gpsbabel is not installed (Debian package gpsbabel)";
}

RecordingTest::Recording RecordingTest::recordUntil(const std::string &lastTime,
                                                    const std::string &fileName, int signal)
{
    Recording recording;
    forgetLastPosition();
    std::unique_ptr<zutest::ChildProgram> program = start({"--follow", "--gpx"});
    // Each point is one line, flushed as it comes: the recording is read live.
    while (std::optional<std::string> line = program->readLine(20000)) {
        recording.document += *line + "\n";
        // If the time never comes, the loop ends when readLine has no more lines to give; the
        // program is still signalled, and the recording is returned as far as it got.
        if (line->find("<time>" + lastTime + "</time>") != std::string::npos)
            break;
    }
    program->sendSignal(signal);
    recording.result = program->wait(10000);
    recording.document += recording.result.out;
    recording.fileName = zutest::writeTestFile(fileName, recording.document);
    return recording;
}

void RecordingTest::forgetLastPosition()
{
    std::error_code ignored;
    std::filesystem::remove(lastPositionFile(), ignored);
}

std::vector<std::string> RecordingTest::pointLines(const std::string &document)
{
    std::vector<std::string> lines;
    std::istringstream stream(document);
    std::string line;
    while (std::getline(stream, line)) {
        if (line.find("<trkpt ") != std::string::npos)
            lines.push_back(line);
    }
    return lines;
}
