#pragma once

#include "ClientRoad.h"

#include <zu/core/ZLoggingCategory.h>

#include <optional>
#include <string>

// Routes the framework's log messages while the program runs. Warnings of the
// positioning module and the plug-in are kept back (unless --verbose) and the
// last of them becomes part of the one-line reason of a failure; the
// plug-in's debug records tell how far its client came (and are shown only
// with --verbose); everything else goes to stderr in the framework's usual
// form. Every message is cut at a few hundred bytes: a peer's error text can
// be megabytes long.
class LogCapture
{
public:
    explicit LogCapture(bool verbose);
    ~LogCapture(); // puts the previous handler back
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // A client setting that the location service refused: the plug-in logs
    // it and goes on, and what goes wrong later often follows from it.
    struct RefusedSetting
    {
        std::string property; // "DesktopId", "TimeThreshold", ...
        std::string errorName;
        std::string errorMessage;
    };

    // The last warning or critical message of any category, refused settings
    // aside; empty when none.
    const std::string &lastProblem() const { return m_lastProblem; }
    // The first refused setting of the run, the one that counts most.
    const std::optional<RefusedSetting> &refusedSetting() const { return m_refusedSetting; }
    const ClientRoad &road() const { return m_road; }

private:
    void handle(ZtMsgType type, const char *category, const std::string &message);

    bool m_verbose;
    ClientRoad m_road;
    std::string m_lastProblem;
    std::optional<RefusedSetting> m_refusedSetting;
    ZMessageHandler m_previous;
};
