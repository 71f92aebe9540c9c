#pragma once

// Logging categories with per-level switches, configured by the program and
// by ZU_LOGGING_RULES, and the message handler that receives every message.
// A category is made once and lives as long as its users; the level tests
// and the handler may be used from any thread.

#include <zu/core/ZExport.h>
#include <zu/core/ZString.h>

#include <atomic>
#include <functional>
#include <string>

enum ZtMsgType
{
    ZtDebugMsg = 0,
    ZtWarningMsg = 1,
    ZtCriticalMsg = 2,
    ZtFatalMsg = 3,
    ZtInfoMsg = 4
};

// A named logging category with a per-level enabled test. Debug is off by
// default, info, warning and critical on. Rules come from ZU_LOGGING_RULES
// ("name.level=true|false", '*' as a wildcard at either end of the name,
// rules separated by ';' or new lines, later rules win) after the rules a
// program sets with setFilterRules, so that the user has the last word.
class ZU_CORE_EXPORT ZLoggingCategory
{
public:
    explicit ZLoggingCategory(const char *name);
    ~ZLoggingCategory();
    ZLoggingCategory(const ZLoggingCategory &) = delete;
    ZLoggingCategory &operator=(const ZLoggingCategory &) = delete;

    const char *categoryName() const { return m_name.c_str(); }
    bool isEnabled(ZtMsgType type) const;
    bool isDebugEnabled() const { return m_debug.load(std::memory_order_relaxed); }
    bool isInfoEnabled() const { return m_info.load(std::memory_order_relaxed); }
    bool isWarningEnabled() const { return m_warning.load(std::memory_order_relaxed); }
    bool isCriticalEnabled() const { return m_critical.load(std::memory_order_relaxed); }
    void setEnabled(ZtMsgType type, bool enabled);

    // The program's own rules; re-applied to every existing category at once.
    static void setFilterRules(const ZString &rules);
    // Re-reads ZU_LOGGING_RULES (tests change it at run time).
    static void reloadEnvironmentRules();

private:
    void applyRules();
    std::string m_name; // a copy: the caller's text need not outlive the category
    std::atomic<bool> m_debug{false};
    std::atomic<bool> m_info{true};
    std::atomic<bool> m_warning{true};
    std::atomic<bool> m_critical{true};
};

// Receives every message: level, category name and the finished text.
using ZMessageHandler = std::function<void(ZtMsgType, const char *category, const std::string &)>;
// Installs `handler` (empty: the default one) and returns the one it replaces
// (empty when that was the default). The default writes one line to stderr:
// "[debug] zu.positioning.geoclue2: Starting updates". Thread-safe.
ZU_CORE_EXPORT ZMessageHandler zInstallMessageHandler(ZMessageHandler handler);
// Hands a finished message to the installed handler (ZDebug does this).
ZU_CORE_EXPORT void zMessageOutput(ZtMsgType type, const char *category,
                                   const std::string &message);
// The default handler itself, for handlers that pass some messages on unchanged.
ZU_CORE_EXPORT void zDefaultMessageHandler(ZtMsgType type, const char *category,
                                           const std::string &message);
