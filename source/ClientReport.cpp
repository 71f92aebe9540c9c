/*
 * Holds plain diagnostic state that the client's steps write and getters read back; nothing here
 * influences the client itself.
 */
#include "ClientReport.h"

const char *ClientReport::stageName(Stage stage)
{
    switch (stage) {
    case Stage::AwaitingClient:
        return "awaiting-client";
    case Stage::Starting:
        return "starting";
    case Stage::Started:
        return "started";
    case Stage::Positioned:
        return "positioned";
    }
    return "";
}

void ClientReport::reach(Stage stage)
{
    // Before a position the stage can also fall back: Started returns to Starting when a new
    // client is acquired.
    if (m_stage != Stage::Positioned)
        m_stage = stage;
}

void ClientReport::noteFailure(const char *call, const ZString &errorName,
                               const ZString &errorMessage)
{
    // All three are replaced together, so a lost bus, noted with empty strings, leaves no earlier
    // call's error behind.
    m_failedCall = ZString(call);
    m_failedCallError = errorName;
    m_failedCallMessage = errorMessage;
}

void ClientReport::noteRefusedSetting(const char *property, const ZString &errorName,
                                      const ZString &errorMessage)
{
    // The name doubles as the "already noted" mark, so it must not be empty.
    if (!m_refusedSetting.isEmpty())
        return;
    m_refusedSetting = ZString(property);
    m_refusedSettingError = errorName;
    m_refusedSettingMessage = errorMessage;
}
