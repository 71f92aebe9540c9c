#pragma once

#include "ClientRoad.h"

#include <zu/core/ZLoggingCategory.h>

#include <set>
#include <string>

// Routes the framework's log messages while the program runs. Warnings of the
// positioning module and the plug-in are kept back (unless --verbose) and the
// last of them is shown with the one-line reason of a failure; everything else
// goes to stderr in the framework's usual form. Every message is cut at a few
// hundred bytes: a peer's error text can be megabytes long. What the reasons
// are drawn from is the source's own report (ClientRoad), never these texts.
class LogCapture
{
public:
    explicit LogCapture(bool verbose);
    ~LogCapture(); // puts the previous handler back
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // The last warning or critical message of any category; empty when none.
    const std::string &lastProblem() const { return m_lastProblem; }
    const ClientRoad &road() const { return m_road; }
    // The source whose report the reasons are drawn from.
    void follow(ZObject *source) { m_road.follow(source); }
    // The source is being closed: no reason line follows what it says from
    // now on (a last position it could not keep), so its problems go to
    // stderr at once, each once, also without --verbose.
    void sayProblemsFromNow() { m_sayProblems = true; }

private:
    void handle(ZtMsgType type, const char *category, const std::string &message);

    bool m_verbose;
    bool m_sayProblems = false;
    std::set<std::string> m_said;
    ClientRoad m_road;
    std::string m_lastProblem;
    ZMessageHandler m_previous;
};
