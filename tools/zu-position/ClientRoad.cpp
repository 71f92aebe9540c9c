#include "ClientRoad.h"

#include "PortalAdvice.h"

#include <optional>
#include <string_view>

namespace {

constexpr const char *pluginCategory = "zu.positioning.geoclue2";
constexpr const char *pluginDebugRule = "zu.positioning.geoclue2.debug=true";

// The plug-in's records that mark the stages of its client.
constexpr std::string_view clientPathRecord = "Client path is:";
constexpr std::string_view clientStartedRecord = "Client successfully started";
constexpr std::string_view newPositionRecord = "New position:";

bool startsWith(const std::string &text, std::string_view prefix)
{
    return std::string_view(text).substr(0, prefix.size()) == prefix;
}

} // namespace

ClientRoad::ClientRoad(bool showRecords)
{
    // A category of the same name sees the same rules as the plug-in's.
    const ZLoggingCategory probe(pluginCategory);
    m_showRecords = showRecords || probe.isDebugEnabled();
    ZLoggingCategory::setFilterRules(pluginDebugRule);
    // The user's ZU_LOGGING_RULES have the last word and may turn it off.
    if (!probe.isDebugEnabled())
        m_stage = Stage::Unknown;
}

ClientRoad::~ClientRoad()
{
    ZLoggingCategory::setFilterRules(ZString());
}

bool ClientRoad::observe(const char *category, const std::string &message)
{
    if (!category || std::string_view(category) != pluginCategory)
        return false;
    if (m_stage == Stage::Unknown || m_stage == Stage::Positioned)
        return true;
    if (startsWith(message, clientPathRecord)) {
        m_stage = Stage::Starting;
    } else if (startsWith(message, clientStartedRecord)) {
        m_stage = Stage::Started;
    } else if (const std::optional<Stage> portalStage = PortalAdvice::stageOf(message)) {
        m_stage = *portalStage;
    } else if (startsWith(message, newPositionRecord)) {
        m_stage = Stage::Positioned;
        // The road is known to its end: nothing to learn per position.
        if (!m_showRecords)
            ZLoggingCategory::setFilterRules(ZString());
    }
    return true;
}
