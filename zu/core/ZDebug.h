#pragma once

// Log messages: ZDebug builds one message and hands it to the installed
// handler when it goes out of scope; the zC* macros build it only when the
// category's level is on. A temporary; any thread.

#include <zu/core/ZExport.h>
#include <zu/core/ZLoggingCategory.h>
#include <zu/core/ZString.h>

#include <cstdint>
#include <string>

// Builds one log message: its parts joined by single spaces, plain C strings as
// text, ZString values in double quotes (with '"', '\\' and control characters
// escaped, so that no value can forge a line). Delivered when it goes out of scope.
class ZU_CORE_EXPORT ZDebug
{
public:
    ZDebug(ZtMsgType type, const ZLoggingCategory &category);
    ~ZDebug();
    ZDebug(const ZDebug &) = delete;
    ZDebug &operator=(const ZDebug &) = delete;

    ZDebug &operator<<(const char *text);
    ZDebug &operator<<(const ZString &value);
    ZDebug &operator<<(bool value);
    ZDebug &operator<<(int value);
    ZDebug &operator<<(unsigned value);
    ZDebug &operator<<(long value);
    ZDebug &operator<<(unsigned long value);
    ZDebug &operator<<(long long value);
    ZDebug &operator<<(unsigned long long value);
    ZDebug &operator<<(double value);

    // For operator<< of other types: appends one part written as given.
    ZDebug &appendRaw(const std::string &part);

    static std::string quoted(const std::string &utf8);

    // The message as an lvalue, so that free operator<<(ZDebug &, const T &) also
    // works as the first part after the macros below.
    ZDebug &stream() { return *this; }

private:
    ZtMsgType m_type;
    const ZLoggingCategory &m_category;
    std::string m_text;
};

// The message is built only when the level is enabled.
#define zCDebug(category)                                                                          \
    for (bool zLogOn = (category).isDebugEnabled(); zLogOn; zLogOn = false)                        \
    ZDebug(ZtDebugMsg, (category)).stream()
#define zCInfo(category)                                                                           \
    for (bool zLogOn = (category).isInfoEnabled(); zLogOn; zLogOn = false)                         \
    ZDebug(ZtInfoMsg, (category)).stream()
#define zCWarning(category)                                                                        \
    for (bool zLogOn = (category).isWarningEnabled(); zLogOn; zLogOn = false)                      \
    ZDebug(ZtWarningMsg, (category)).stream()
#define zCCritical(category)                                                                       \
    for (bool zLogOn = (category).isCriticalEnabled(); zLogOn; zLogOn = false)                     \
    ZDebug(ZtCriticalMsg, (category)).stream()
