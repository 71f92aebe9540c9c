#include "LogCapture.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char *pluginCategory = "zu.positioning.geoclue2";

const char *levelName(ZtMsgType type)
{
    switch (type) {
    case ZtDebugMsg:
        return "debug";
    case ZtInfoMsg:
        return "info";
    case ZtWarningMsg:
        return "warning";
    case ZtCriticalMsg:
        return "critical";
    case ZtFatalMsg:
        return "fatal";
    }
    return "unknown";
}

} // namespace

LogCapture::LogCapture(bool verbose) : m_verbose(verbose)
{
    if (verbose)
        ZLoggingCategory::setFilterRules("zu.positioning.geoclue2.debug=true");
    m_previous = zInstallMessageHandler(
        [this](ZtMsgType type, const char *category, const std::string &message) {
            handle(type, category, message);
        });
}

LogCapture::~LogCapture()
{
    zInstallMessageHandler(m_previous);
}

void LogCapture::handle(ZtMsgType type, const char *category, const std::string &message)
{
    const bool problem = type == ZtWarningMsg || type == ZtCriticalMsg || type == ZtFatalMsg;
    if (problem)
        m_lastProblem = message;
    const bool fromPlugin = category && std::strcmp(category, pluginCategory) == 0;
    if (problem && fromPlugin && !m_verbose)
        return;
    std::fprintf(stderr, "[%s] %s: %s\n", levelName(type), category ? category : "default",
                 message.c_str());
}
