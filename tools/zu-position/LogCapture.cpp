/*
 * Takes the place of the framework's message handler for the object's lifetime. Each message is
 * shortened first and remembered if it is a problem. It is then held back, printed as a closing
 * problem or passed to the default handler.
 */
#include "LogCapture.h"

#include "TerminalText.h"

#include <cstdio>
#include <string_view>

namespace {

// The positioning module's and the plug-in's categories: their problems are
// folded into the program's own reason line.
constexpr std::string_view positioningCategories = "zu.positioning";

} // namespace

LogCapture::LogCapture(bool verbose) : m_verbose(verbose), m_road(verbose)
{
    m_previous = zInstallMessageHandler(
        [this](ZtMsgType type, const char *category, const std::string &message) {
            handle(type, category, message);
        });
}

LogCapture::~LogCapture()
{
    // Runs before the members are destroyed, so that no later message reaches them through the
    // lambda's this.
    zInstallMessageHandler(m_previous);
}

void LogCapture::handle(ZtMsgType type, const char *category, const std::string &whole)
{
    const std::string message = TerminalText::shortened(whole);
    const bool problem = type == ZtWarningMsg || type == ZtCriticalMsg || type == ZtFatalMsg;
    if (problem)
        m_lastProblem = message;
    // A prefix test, so "zu.positioning.geoclue2" matches too; a null category does not.
    const bool fromPositioning =
        category &&
        std::string_view(category).substr(0, positioningCategories.size()) == positioningCategories;
    if (problem && fromPositioning && !m_verbose) {
        // The flag is tested first, so a text held back earlier is not yet in m_said and can still
        // be printed once.
        if (m_sayProblems && m_said.insert(message).second) {
            const std::string line = "while closing the position source: " + message;
            std::fprintf(stderr, "zu-position: %s\n", TerminalText::escaped(line).c_str());
            std::fflush(stderr);
        }
        return;
    }
    zDefaultMessageHandler(type, category, message);
}
