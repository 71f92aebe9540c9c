/*
 * Reads the followed source's properties by name and turns them into a stage, a failed call or a
 * refused setting. Each query goes through text(), which gives an empty string once the source is
 * gone; the callers turn that into Unknown or nullopt. Nothing is cached, so two queries in a row
 * may see different states.
 */
#include "ClientRoad.h"

#include "TerminalText.h"

#include <zu/core/ZLoggingCategory.h>
#include <zu/core/ZObject.h>

#include <array>
#include <utility>

namespace {

constexpr const char *pluginDebugRule = "zu.positioning.geoclue2.debug=true";

constexpr std::array<std::pair<const char *, ClientRoad::Stage>, 4> stageNames = {{
    {"awaiting-client", ClientRoad::Stage::AwaitingClient},
    {"starting", ClientRoad::Stage::Starting},
    {"started", ClientRoad::Stage::Started},
    {"positioned", ClientRoad::Stage::Positioned},
}};

} // namespace

ClientRoad::ClientRoad(bool showRecords)
{
    // The user's ZU_LOGGING_RULES still have the last word.
    if (showRecords) {
        ZLoggingCategory::setFilterRules(pluginDebugRule);
        m_setRules = true;
    }
}

ClientRoad::~ClientRoad()
{
    // Only rules set by this object are cleared; without showRecords the filter rules stay
    // untouched.
    if (m_setRules)
        ZLoggingCategory::setFilterRules(ZString());
}

std::string ClientRoad::text(const char *property) const
{
    const ZObject *source = m_source.data();
    if (!source)
        return {};
    // The bus errors in the report are a peer's texts, of any length.
    return TerminalText::shortened(source->property(property).toString().toStdString());
}

ClientRoad::Stage ClientRoad::stage() const
{
    const std::string name = text("clientStage");
    // Names must match whole: "started" gives Started, while an empty text or an unlisted name
    // falls through to Unknown.
    for (const auto &[known, stage] : stageNames)
        if (name == known)
            return stage;
    return Stage::Unknown;
}

std::optional<ClientRoad::Failure> ClientRoad::failure() const
{
    std::string call = text("failedCall");
    if (call.empty())
        return std::nullopt;
    // The call's name alone decides that there is a failure; the error's name and message may both
    // be empty.
    return Failure{std::move(call), {text("failedCallError"), text("failedCallMessage")}};
}

std::optional<ClientRoad::RefusedSetting> ClientRoad::refusedSetting() const
{
    std::string property = text("refusedSetting");
    if (property.empty())
        return std::nullopt;
    return RefusedSetting{std::move(property),
                          {text("refusedSettingError"), text("refusedSettingMessage")}};
}
