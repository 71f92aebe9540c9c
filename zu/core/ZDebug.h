#pragma once

/// \file
/// Log messages: ZDebug builds one message and hands it to the installed
/// handler when it goes out of scope; the zC* macros build it only when the
/// category's level is on. A temporary; any thread.

#include <zu/core/ZExport.h>
#include <zu/core/ZLoggingCategory.h>
#include <zu/core/ZString.h>

#include <cstdint>
#include <string>

/// Builds one log message: its parts joined by single spaces, plain C strings as
/// text, ZString values in double quotes (with '"', '\\' and control characters
/// escaped, so that no value can forge a line). Delivered when it goes out of scope.
class ZU_CORE_EXPORT ZDebug
{
public:
    /// A message of level `type` in `category`. The zC* macros make one only when
    /// the category has the level on.
    ZDebug(ZtMsgType type, const ZLoggingCategory &category);
    /// Hands the finished message to the installed handler (zMessageOutput).
    ~ZDebug();
    ZDebug(const ZDebug &) = delete;
    ZDebug &operator=(const ZDebug &) = delete;

    /// Appends text as it is.
    ZDebug &operator<<(const char *text);
    /// Appends a value in double quotes, with '"', '\\' and control characters
    /// escaped.
    ZDebug &operator<<(const ZString &value);
    ///@{

    /// Appends a value as text ("true", "42", "52.52").
    ZDebug &operator<<(bool value);
    ZDebug &operator<<(int value);
    ZDebug &operator<<(unsigned value);
    ZDebug &operator<<(long value);
    ZDebug &operator<<(unsigned long value);
    ZDebug &operator<<(long long value);
    ZDebug &operator<<(unsigned long long value);
    ZDebug &operator<<(double value);
    ///@}

    /// For operator<< of other types: appends one part written as given.
    ZDebug &appendRaw(const std::string &part);

    /// `utf8` in double quotes, escaped as ZString values are.
    static std::string quoted(const std::string &utf8);

    /// The message as an lvalue, so that a free operator<<(ZDebug &, const T &)
    /// also works as the first part after the zC* macros.
    ZDebug &stream() { return *this; }

private:
    ZtMsgType m_type;
    const ZLoggingCategory &m_category;
    std::string m_text;
};

/// Logs a debug message in `category`: `zCDebug(category) << "Starting" << name;`.
/// The parts are evaluated only when the category has debug on.
#define zCDebug(category)                                                                          \
    for (bool zLogOn = (category).isDebugEnabled(); zLogOn; zLogOn = false)                        \
    ZDebug(ZtDebugMsg, (category)).stream()
/// Logs an info message in `category`, built only when info is on.
#define zCInfo(category)                                                                           \
    for (bool zLogOn = (category).isInfoEnabled(); zLogOn; zLogOn = false)                         \
    ZDebug(ZtInfoMsg, (category)).stream()
/// Logs a warning in `category`, built only when warnings are on.
#define zCWarning(category)                                                                        \
    for (bool zLogOn = (category).isWarningEnabled(); zLogOn; zLogOn = false)                      \
    ZDebug(ZtWarningMsg, (category)).stream()
/// Logs a critical message in `category`, built only when critical is on.
#define zCCritical(category)                                                                       \
    for (bool zLogOn = (category).isCriticalEnabled(); zLogOn; zLogOn = false)                     \
    ZDebug(ZtCriticalMsg, (category)).stream()
