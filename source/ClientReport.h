#pragma once

#include <zu/core/ZString.h>

// What the source tells about its client to a program that diagnoses a run
// that got no position: how far the client came, the last call that failed
// and the first client setting the service refused. A program that only loads
// the plug-in reads it by name, through the read-only properties the source's
// meta-object declares ("clientStage", "failedCall", ...); the log records say
// the same for people and are no contract.
class ClientReport
{
public:
    enum class Stage
    {
        AwaitingClient, // no client handed out yet
        Starting,       // a client was handed out; its start not confirmed
        Started,        // the service confirmed the start; no position since
        Positioned,     // a position from the service has come
    };

    // The stage's property value: "awaiting-client", "starting", "started",
    // "positioned".
    static const char *stageName(Stage stage);

    Stage stage() const { return m_stage; }
    // A new client starts the road again, until the first position ends it.
    void reach(Stage stage);

    // `call`: "acquire" (CreateClient or GetClient), "start", "stop",
    // "client-object", "desktop-id", "recovery", "bus"; the error is empty
    // where no bus error was the cause. On the location portal's road the
    // session stands for the client: "portal" (no location portal on the
    // session bus), "create-session", "start", "response" (the user's answer
    // was no: the error is one of the plug-in's own names, the message the
    // reason), "recovery", "bus".
    void noteFailure(const char *call, const ZString &errorName, const ZString &errorMessage);
    const ZString &failedCall() const { return m_failedCall; }
    const ZString &failedCallError() const { return m_failedCallError; }
    const ZString &failedCallMessage() const { return m_failedCallMessage; }

    // Only the first refused setting is kept: it explains most of what follows.
    void noteRefusedSetting(const char *property, const ZString &errorName,
                            const ZString &errorMessage);
    const ZString &refusedSetting() const { return m_refusedSetting; }
    const ZString &refusedSettingError() const { return m_refusedSettingError; }
    const ZString &refusedSettingMessage() const { return m_refusedSettingMessage; }

private:
    Stage m_stage = Stage::AwaitingClient;
    ZString m_failedCall;
    ZString m_failedCallError;
    ZString m_failedCallMessage;
    ZString m_refusedSetting;
    ZString m_refusedSettingError;
    ZString m_refusedSettingMessage;
};
