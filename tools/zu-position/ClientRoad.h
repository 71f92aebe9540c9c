#pragma once

#include <zu/core/ZPointer.h>

#include <optional>
#include <string>

class ZObject;

// How far the position source's client has come on its road to the first
// position, and what went wrong on it, so that a run that gets no position can
// say where it stopped. The GeoClue2 source reports this through read-only
// properties of its own ("clientStage", "failedCall", "refusedSetting", ...),
// read here by name through the framework's meta-object: the program never
// links the plug-in, and the plug-in's log texts are for people only.
class ClientRoad
{
public:
    enum class Stage
    {
        AwaitingClient, // the client asked for or about to be: none handed out yet
        Starting,       // a client was handed out; its start not confirmed
        Started,        // the service confirmed the start; no location since
        Positioned,     // a position from the service has come
        Unknown,        // no source, or one that does not report its road
    };

    // A bus error as the source reports it: empty name when none was the cause.
    struct BusError
    {
        std::string name;
        std::string message;
    };

    // The last call of the source that failed: "acquire", "start", "stop",
    // "client-object", "desktop-id", "recovery" or "bus"; on the location
    // portal's road also "portal", "create-session" and "response".
    struct Failure
    {
        std::string call;
        BusError error;
    };

    // A client setting that the location service refused: the plug-in goes
    // on, and what goes wrong later often follows from it.
    struct RefusedSetting
    {
        std::string property; // "DesktopId", "TimeThreshold", ...
        BusError error;
    };

    // `showRecords`: the plug-in's debug records are wanted on stderr
    // (--verbose); they are also shown when the user's rules enable them.
    explicit ClientRoad(bool showRecords);
    ~ClientRoad(); // gives the program's logging rules back
    ClientRoad(const ClientRoad &) = delete;
    ClientRoad &operator=(const ClientRoad &) = delete;

    // The source whose road is read from now on; it may go at any time.
    void follow(ZObject *source) { m_source = source; }

    Stage stage() const;
    std::optional<Failure> failure() const;
    std::optional<RefusedSetting> refusedSetting() const;

private:
    std::string text(const char *property) const;

    bool m_setRules = false;
    ZPointer<ZObject> m_source;
};
