#include "LogCapture.h"

#include "PluginRecord.h"

#include <string_view>

namespace {

// The positioning module's and the plug-in's categories: their problems are
// folded into the program's own reason line.
constexpr std::string_view positioningCategories = "zu.positioning";

// A service's error text comes in whole, of any length; a reason line stays
// readable. The cut falls on a UTF-8 character boundary.
constexpr std::size_t longestMessage = 400;

constexpr const char *pluginCategory = "zu.positioning.geoclue2";
constexpr std::string_view refusedSettingRecord = "Unable to set the client property:";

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
    if (type == ZtDebugMsg && m_road.observe(category, whole) && !m_road.showsRecords())
        return;
    const std::string message = shortened(whole);
    const bool problem = type == ZtWarningMsg || type == ZtCriticalMsg || type == ZtFatalMsg;
    const bool refusedSetting =
        problem && category && std::string_view(category) == pluginCategory &&
        std::string_view(message).substr(0, refusedSettingRecord.size()) == refusedSettingRecord;
    if (refusedSetting) {
        const std::vector<std::string> parts = PluginRecord::quotedStrings(message);
        if (!m_refusedSetting && parts.size() == 3)
            m_refusedSetting = RefusedSetting{parts[0], parts[1], parts[2]};
    } else if (problem) {
        m_lastProblem = message;
    }
    const bool fromPositioning =
        category &&
        std::string_view(category).substr(0, positioningCategories.size()) == positioningCategories;
    if (problem && fromPositioning && !m_verbose)
        return;
    zDefaultMessageHandler(type, category, message);
}
