#pragma once

/// \file
/// Logging categories with per-level switches, configured by the program and
/// by ZU_LOGGING_RULES, and the message handler that receives every message.
/// A category is made once and lives as long as its users; the level tests
/// and the handler may be used from any thread.

#include <zu/core/ZExport.h>
#include <zu/core/ZString.h>

#include <atomic>
#include <functional>
#include <string>

/// The level of a log message.
enum ZtMsgType
{
    /// Debugging detail; off by default.
    ZtDebugMsg = 0,
    /// Something went wrong that the program copes with.
    ZtWarningMsg = 1,
    /// Something failed.
    ZtCriticalMsg = 2,
    /// The program cannot go on; switched with the critical level, and ends
    /// nothing by itself.
    ZtFatalMsg = 3,
    /// Information for the user.
    ZtInfoMsg = 4
};

/// A named logging category with a per-level enabled test. Debug is off by
/// default, info, warning and critical on. Rules come from ZU_LOGGING_RULES
/// ("name.level=true|false", '*' as a wildcard at either end of the name,
/// rules separated by ';' or new lines, later rules win) after the rules a
/// program sets with setFilterRules, so that the user has the last word.
class ZU_CORE_EXPORT ZLoggingCategory
{
public:
    /// A category named `name` ("zu.positioning"), the rules applied at once. Made
    /// once (a function-local static, typically) and kept as long as its users.
    explicit ZLoggingCategory(const char *name);
    /// Takes the category off the list that rule changes reach.
    ~ZLoggingCategory();
    ZLoggingCategory(const ZLoggingCategory &) = delete;
    ZLoggingCategory &operator=(const ZLoggingCategory &) = delete;

    /// The name.
    const char *categoryName() const { return m_name.c_str(); }
    /// Whether messages of level `type` are logged.
    bool isEnabled(ZtMsgType type) const;
    /// Whether debug messages are logged.
    bool isDebugEnabled() const { return m_debug.load(std::memory_order_relaxed); }
    /// Whether info messages are logged.
    bool isInfoEnabled() const { return m_info.load(std::memory_order_relaxed); }
    /// Whether warnings are logged.
    bool isWarningEnabled() const { return m_warning.load(std::memory_order_relaxed); }
    /// Whether critical messages are logged.
    bool isCriticalEnabled() const { return m_critical.load(std::memory_order_relaxed); }
    /// Turns level `type` on or off, until rules are applied again.
    void setEnabled(ZtMsgType type, bool enabled);

    /// The program's own rules; re-applied to every existing category at once.
    static void setFilterRules(const ZString &rules);
    /// Re-reads ZU_LOGGING_RULES (tests change it at run time).
    static void reloadEnvironmentRules();

private:
    void applyRules();
    std::string m_name; ///< a copy: the caller's text need not outlive the category
    std::atomic<bool> m_debug{false};
    std::atomic<bool> m_info{true};
    std::atomic<bool> m_warning{true};
    std::atomic<bool> m_critical{true};
};

/// Receives every message: level, category name and the finished text. Called
/// on the thread that logged it.
using ZMessageHandler = std::function<void(ZtMsgType, const char *category, const std::string &)>;
/// Installs `handler` (empty: the default one) and returns the one it replaces
/// (empty when that was the default). The default writes one line to stderr:
/// "[debug] zu.positioning.geoclue2: Starting updates". Thread-safe.
ZU_CORE_EXPORT ZMessageHandler zInstallMessageHandler(ZMessageHandler handler);
/// Hands a finished message to the installed handler (ZDebug does this).
ZU_CORE_EXPORT void zMessageOutput(ZtMsgType type, const char *category,
                                   const std::string &message);
/// The default handler itself, for handlers that pass some messages on unchanged.
ZU_CORE_EXPORT void zDefaultMessageHandler(ZtMsgType type, const char *category,
                                           const std::string &message);
