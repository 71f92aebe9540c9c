#pragma once

#include <zu/core/ZLoggingCategory.h>

#include <string>

// How far the position source's client has come on its road to the first
// position, learned from the plug-in's own debug records, so that a run that
// gets no position can say where it stopped. Reading the log adds nothing to
// what the plug-in says on the bus. The plug-in's debug category is on until
// the first position from the service has come, and off from then on (unless
// the user asked for the records), so that it costs nothing per position.
class ClientRoad
{
public:
    enum class Stage
    {
        AwaitingClient, // GetClient sent or about to be: no client handed out yet
        Starting,       // a client was handed out; its start not confirmed
        Started,        // the service confirmed the start; no location since
        Positioned,     // a position from the service has come
        Unknown,        // the user's logging rules hide the plug-in's records
    };

    // `showRecords`: the plug-in's debug records are wanted on stderr
    // (--verbose); they are also shown when the user's rules enable them.
    explicit ClientRoad(bool showRecords);
    ~ClientRoad(); // gives the program's logging rules back
    ClientRoad(const ClientRoad &) = delete;
    ClientRoad &operator=(const ClientRoad &) = delete;

    // Takes note of a debug record; true when it is the plug-in's.
    bool observe(const char *category, const std::string &message);
    Stage stage() const { return m_stage; }
    bool showsRecords() const { return m_showRecords; }

private:
    bool m_showRecords;
    Stage m_stage = Stage::AwaitingClient;
};
