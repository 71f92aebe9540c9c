#include "LogCapture.h"

#include <string_view>

namespace {

// The positioning module's and the plug-in's categories: their problems are
// folded into the program's own reason line.
constexpr std::string_view positioningCategories = "zu.positioning";

// A service's error text comes in whole, of any length; a reason line stays
// readable. The cut falls on a UTF-8 character boundary.
constexpr std::size_t longestMessage = 400;

std::string shortened(const std::string &message)
{
    if (message.size() <= longestMessage)
        return message;
    std::size_t cut = longestMessage;
    while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80)
        --cut;
    return message.substr(0, cut) + "... (" + std::to_string(message.size() - cut) + " more bytes)";
}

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
    zInstallMessageHandler(m_previous);
}

void LogCapture::handle(ZtMsgType type, const char *category, const std::string &whole)
{
    const std::string message = shortened(whole);
    const bool problem = type == ZtWarningMsg || type == ZtCriticalMsg || type == ZtFatalMsg;
    if (problem)
        m_lastProblem = message;
    const bool fromPositioning =
        category &&
        std::string_view(category).substr(0, positioningCategories.size()) == positioningCategories;
    if (problem && fromPositioning && !m_verbose)
        return;
    zDefaultMessageHandler(type, category, message);
}
